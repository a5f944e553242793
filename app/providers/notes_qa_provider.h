#pragma once
// The notes of the open lecture (with a cached copy per lecture in the encrypted entry
// "cached_notes_" + lecture key) and the questions of its module.

#include "engine/task.h"
#include "models/note_model.h"
#include "models/qa_question.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class NoteListModel;
class QuestionListModel;

class NotesQaProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    Q_MOC_INCLUDE("listmodels/note_list_model.h")
    Q_PROPERTY(velcarion::NoteListModel *noteModel READ noteModel CONSTANT FINAL)
    Q_MOC_INCLUDE("listmodels/question_list_model.h")
    Q_PROPERTY(velcarion::QuestionListModel *questionModel READ questionModel CONSTANT FINAL)
    Q_PROPERTY(bool isLoadingNotes READ isLoadingNotes NOTIFY isLoadingNotesChanged FINAL)
    Q_PROPERTY(bool isLoadingQa READ isLoadingQa NOTIFY isLoadingQaChanged FINAL)

public:
    explicit NotesQaProvider(QObject *parent = nullptr);
    ~NotesQaProvider() override;

    // Newest added first.
    const QList<NoteModel> &notes() const { return m_notes; }
    const QList<QaQuestion> &questions() const { return m_questions; }
    bool isLoadingNotes() const { return m_isLoadingNotes; }
    bool isLoadingQa() const { return m_isLoadingQa; }

    // The name of a lecture's note cache: "cached_notes_" + lecture key.
    static QString noteCacheName(const QString &subject, const QString &videoId);

    // A lecture page opens: the notes and questions held for another lecture are dropped at once, so
    // a page that cannot load its own never shows or saves into them.
    void openLecture(const QString &subject, const QString &videoId);

    // From the backend (then cached), else from the lecture's cache, else the list stays. Never raises.
    // A load that ends after another lecture was opened only writes its own cache.
    Task<void> loadNotes(QString subject, QString videoId);
    // True when the backend accepted the note; it is then first in its lecture's cache, and first in
    // notes() unless they are another lecture's.
    Task<bool> addNote(QString content, QString subject, QString title, QString videoId, double videoTimestamp);
    // From the backend; on failure the list stays. Never raises. Dropped when another lecture is
    // opened meanwhile.
    Task<void> loadQa(QString subject);
    // True when the backend accepted the question; it is then first in questions() unless they are
    // another module's.
    Task<bool> addQa(QString description, QString subject, QString title, QString videoTitle,
                     double videoTimestamp);

    NoteListModel *noteModel() const { return m_noteModel; }
    QuestionListModel *questionModel() const { return m_questionModel; }

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    void isLoadingNotesChanged();
    void isLoadingQaChanged();

private:
    void setLoadingNotes(bool loading);
    void setLoadingQa(bool loading);
    void setNotes(QList<NoteModel> notes);
    Task<void> writeNoteCache(QString subject, QString videoId, QList<NoteModel> notes);
    // The lecture's cached notes; none when the cache is missing or unreadable.
    static Task<QList<NoteModel>> readNoteCache(QString subject, QString videoId);
    // The lecture's whole list, loaded or from its cache.
    void setNotesOf(const QString &subject, const QString &videoId, QList<NoteModel> notes);

    QList<NoteModel> m_notes;
    QList<QaQuestion> m_questions;
    bool m_isLoadingNotes = false;
    bool m_isLoadingQa = false;
    quint64 m_notesLoadStamp = 0; // bumped each time a load sets the notes
    QString m_openedKey;           // the lecture opened last
    quint64 m_openings = 0;        // bumped when another lecture is opened
    QString m_notesKey;            // the lecture m_notes belong to ("" before any)
    bool m_notesLoaded = false;    // whether m_notes is that lecture's whole list
    QString m_qaSubject;           // the module m_questions belong to ("" before any)
    NoteListModel *m_noteModel = nullptr;
    QuestionListModel *m_questionModel = nullptr;
};

} // namespace velcarion
