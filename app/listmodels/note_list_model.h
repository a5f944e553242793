/*
 * Lists notes through the base's Rows holder. setNotes becomes one model reset, and prepend
 * becomes one row inserted at the top followed by countChanged.
 */
#pragma once
// The notes of the open lecture, newest added first.

#include "listmodels/record_list_model.h"
#include "models/note_model.h"

namespace velcarion {

class NoteListModel : public RecordListModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from NotesQaProvider.noteModel")

public:
    enum Role { NoteRole = Qt::UserRole + 1, IdRole, TitleRole, ContentRole, VideoTimestampRole, FormattedTimestampRole, CreatedAtRole };
    Q_ENUM(Role)

    explicit NoteListModel(QObject *parent = nullptr) : RecordListModelBase(parent) {}

    int count() const override { return m_rows.size(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setNotes(const QList<NoteModel> &notes) { m_rows.setList(notes); }
    void prepend(const NoteModel &note) { m_rows.prepend(note); }

private:
    // Bound to this model, so setList and prepend emit this model's reset, insert and count
    // signals.
    Rows<NoteModel> m_rows{*this};
};

} // namespace velcarion
