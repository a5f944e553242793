#pragma once
// The module cards under the curriculum search: the modules that have a listed lecture, in order,
// numbered from 1 in this list; each row's module is the filtered copy (only its listed lectures,
// totalVideos their number), so the card's count and its "whole chapter" action refer to it. It
// follows the lecture search it is built on: cards that stay keep their rows, and are renumbered.

#include "listmodels/lecture_search_model.h"
#include "listmodels/module_list_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class ModuleSearchModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from CurriculumProvider.filteredModuleModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    explicit ModuleSearchModel(LectureSearchModel *search, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return m_count; }

signals:
    void countChanged();

private:
    void follow(bool curriculumChanged);

    QPointer<LectureSearchModel> m_search;
    QList<int> m_rows; // the listed modules by curriculum index
    int m_count = 0;
};

} // namespace velcarion
