#include "providers/notes_qa_provider.h"

#include "core/json.h"
#include "core/logging.h"
#include "listmodels/note_list_model.h"
#include "listmodels/question_list_model.h"
#include "models/record_json.h"
#include "models/video_item.h"
#include "services/api_service.h"
#include "services/secure_storage_service.h"

#include <QDebug>

#include <optional>

namespace velcarion {

namespace {

QString notesCacheText(const QList<NoteModel> &notes)
{
    Json list = Json::array();
    for (const NoteModel &note : notes)
        list.push_back(note.toJson());
    return QString::fromStdString(list.dump());
}

// Raises unless the text is a JSON list of readable note objects.
QList<NoteModel> notesFromCacheText(const QString &text)
{
    const Json list = Json::parse(text.toStdString());
    if (!list.is_array())
        throw RecordTypeError("type error: the cached notes must be a list");
    QList<NoteModel> notes;
    notes.reserve(qsizetype(list.size()));
    for (const Json &element : list)
        notes.append(NoteModel::fromJson(element));
    return notes;
}

} // namespace

NotesQaProvider::NotesQaProvider(QObject *parent)
    : QObject(parent), m_noteModel(new NoteListModel(this)), m_questionModel(new QuestionListModel(this))
{
}

NotesQaProvider::~NotesQaProvider() = default;

QString NotesQaProvider::noteCacheName(const QString &subject, const QString &videoId)
{
    return QStringLiteral("cached_notes_") + lectureKey(subject, videoId);
}

Task<void> NotesQaProvider::writeNoteCache(QString subject, QString videoId, QList<NoteModel> notes)
{
    co_await SecureStorageService::write(noteCacheName(subject, videoId), notesCacheText(notes));
}

Task<void> NotesQaProvider::loadNotes(QString subject, QString videoId)
{
    setLoadingNotes(true);
    emit changed();

    bool loaded = false;
    // What this load set the notes to, and when; see the end.
    std::optional<QList<NoteModel>> mine;
    quint64 stamp = 0;
    try {
        ApiResponse<QList<NoteModel>> answer = co_await whileAlive(this, ApiService::instance().getNotes(subject, videoId));
        if (answer.success) {
            setNotes(answer.data.value_or(QList<NoteModel>()));
            mine = m_notes;
            stamp = ++m_notesLoadStamp;
            co_await whileAlive(this, writeNoteCache(subject, videoId, m_notes));
            loaded = true;
        }
    } catch (...) {
        // Falls back to the lecture's cache below.
    }

    if (!loaded) {
        try {
            const std::optional<QString> cached =
                co_await whileAlive(this, SecureStorageService::read(noteCacheName(subject, videoId)));
            if (cached && !cached->isEmpty()) {
                setNotes(notesFromCacheText(*cached));
                ++m_notesLoadStamp;
            }
        } catch (...) {
            // An unreadable cache leaves the list as it was.
        }
    }

    // Overlapping loads: when another load set the notes while this one was still writing its
    // cache, this one ends last and decides.
    if (loaded && mine && stamp != m_notesLoadStamp) {
        setNotes(*mine);
        ++m_notesLoadStamp;
    }
    setLoadingNotes(false);
    emit changed();
}

Task<bool> NotesQaProvider::addNote(QString content, QString subject, QString title, QString videoId,
                                    double videoTimestamp)
{
    ApiResponse<NoteModel> answer =
        co_await whileAlive(this, ApiService::instance().addNote(content, subject, title, videoId, videoTimestamp));
    if (!answer.success || !answer.data)
        co_return false;
    m_notes.prepend(*answer.data);
    m_noteModel->prepend(*answer.data);
    // The backend holds the note already: a failed cache write still reports it added.
    try {
        co_await whileAlive(this, writeNoteCache(subject, videoId, m_notes));
    } catch (...) {
        qCWarning(lcNotes).noquote() << "[NotesQaProvider] Could not cache the notes:" << errorText(std::current_exception());
    }
    emit changed();
    co_return true;
}

Task<void> NotesQaProvider::loadQa(QString subject)
{
    setLoadingQa(true);
    emit changed();

    try {
        ApiResponse<QList<QaQuestion>> answer = co_await whileAlive(this, ApiService::instance().getQa(subject));
        if (answer.success) {
            m_questions = answer.data.value_or(QList<QaQuestion>());
            m_questionModel->setQuestions(m_questions);
        }
    } catch (...) {
        // The list stays as it was.
    }

    setLoadingQa(false);
    emit changed();
}

Task<bool> NotesQaProvider::addQa(QString description, QString subject, QString title, QString videoTitle,
                                  double videoTimestamp)
{
    try {
        ApiResponse<QaQuestion> answer = co_await whileAlive(
            this, ApiService::instance().addQa(description, subject, title, videoTitle, videoTimestamp));
        if (!answer.success || !answer.data)
            co_return false;
        m_questions.prepend(*answer.data);
        m_questionModel->prepend(*answer.data);
        emit changed();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

void NotesQaProvider::setLoadingNotes(bool loading)
{
    if (loading == m_isLoadingNotes)
        return;
    m_isLoadingNotes = loading;
    emit isLoadingNotesChanged();
}

void NotesQaProvider::setLoadingQa(bool loading)
{
    if (loading == m_isLoadingQa)
        return;
    m_isLoadingQa = loading;
    emit isLoadingQaChanged();
}

void NotesQaProvider::setNotes(QList<NoteModel> notes)
{
    m_notes = std::move(notes);
    m_noteModel->setNotes(m_notes);
}

} // namespace velcarion
