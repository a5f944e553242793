#pragma once
// The curriculum search over the flat lecture list: the lectures whose lower-cased title contains the
// lower-cased, untrimmed search text (a blank text keeps every lecture), so modules without a
// matching lecture drop out. Each row adds its module's place in the filtered list (numbered from 1)
// and its number of matching lectures. A change of the text refilters this model alone, as row
// removals and insertions (a reset when they would be many); the lecture list beneath keeps its rows,
// and its per-row changes pass through as single rows.

#include "listmodels/lecture_list_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LectureSearchModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from CurriculumProvider.searchModel")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    enum Role {
        ModuleNumberRole = LectureListModel::LastRole + 1, // the module's place in the filtered list, from 1
        ModuleVideoCountRole,                              // the module's number of listed lectures
        FilteredModuleRole, // the module as listed: only its listed lectures (the module itself while blank)
    };
    Q_ENUM(Role)

    explicit LectureSearchModel(LectureListModel *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_sourceRows.size()); }

    QString searchText() const { return m_searchText; }
    // Whether the text is blank, so that everything is listed.
    bool isBlank() const { return m_blank; }
    void setSearchText(const QString &text);

    // The listed modules, in order, by their index in the curriculum.
    const QList<int> &listedModules() const { return m_listedModules; }
    // The module (by curriculum index) as listed: only its listed lectures, totalVideos their number.
    ModuleItem filteredModule(int moduleIndex) const;
    int moduleVideoCount(int moduleIndex) const { return m_moduleCounts.value(moduleIndex); }
    int moduleNumber(int moduleIndex) const { return m_moduleNumbers.value(moduleIndex); }
    int sourceRowOf(int row) const { return m_sourceRows.at(row); }
    LectureListModel *sourceModel() const { return m_source; }

signals:
    void searchTextChanged();
    void countChanged();
    // After every refilter: a new text, or a new curriculum (curriculumChanged).
    void refiltered(bool curriculumChanged);

private:
    // Beyond this many runs of removed or inserted rows a refilter is one reset.
    static constexpr int maxRowChangeRuns = 64;
    void refilter(bool curriculumChanged);
    void followSourceData(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    QPointer<LectureListModel> m_source;
    QString m_searchText;
    bool m_blank = true;
    QList<int> m_sourceRows;    // listed lectures, as source rows in ascending order
    QList<int> m_moduleCounts;  // listed lectures per module (curriculum index)
    QList<int> m_moduleNumbers; // place in the filtered list from 1, 0 when dropped
    QList<int> m_moduleFirstRow; // the first listed row of each listed module
    QList<int> m_listedModules;
};

} // namespace velcarion
