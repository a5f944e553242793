#pragma once
// What the record lists (notes, questions, orders) share: a count for views, a whole new list as
// one reset, and a record added at the front as one inserted row.

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class RecordListModelBase : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : count(); }
    virtual int count() const = 0;

signals:
    void countChanged();

protected:
    // Holds the records of a concrete model.
    template <typename Record>
    class Rows {
    public:
        explicit Rows(RecordListModelBase &model) : m_model(model) {}
        const QList<Record> &list() const { return m_list; }
        int size() const { return int(m_list.size()); }
        const Record &at(int row) const { return m_list.at(row); }
        void setList(const QList<Record> &list)
        {
            const int before = size();
            m_model.beginResetModel();
            m_list = list;
            m_model.endResetModel();
            if (size() != before)
                emit m_model.countChanged();
        }
        void prepend(const Record &record)
        {
            m_model.beginInsertRows(QModelIndex(), 0, 0);
            m_list.prepend(record);
            m_model.endInsertRows();
            emit m_model.countChanged();
        }

    private:
        RecordListModelBase &m_model;
        QList<Record> m_list;
    };
};

} // namespace velcarion
