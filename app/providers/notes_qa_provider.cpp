/*
 * Holds the open lecture's notes and its module's questions, from the backend with a per-lecture
 * encrypted note cache. openLecture comes first: it drops lists held for another lecture and bumps
 * an opening counter. Both loads compare against that counter to know whether their result still
 * applies. Note loads also bump a stamp each time they set the list, so a load that finishes its
 * cache write after another load set the list can reapply its own backend result. Additions
 * prepend to the held list and its model, and keep the cache of the note's own lecture complete.
 */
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

// The inverse of notesFromCacheText; the order of the list, newest first, is kept.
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

void NotesQaProvider::openLecture(const QString &subject, const QString &videoId)
{
    const QString key = lectureKey(subject, videoId);
    // Reopening the same lecture keeps the counter, so loads already started for it still apply.
    const bool another = key != m_openedKey;
    if (another) {
        m_openedKey = key;
        ++m_openings;
    }
    bool dropped = false;
    // Dropping the notes counts as a change for overlapping loads: a load still writing its cache
    // sees its stamp is stale and reapplies its result if it still applies.
    if (m_notesKey != key) {
        m_notesKey = key;
        m_notesLoaded = false;
        setNotes({});
        ++m_notesLoadStamp;
        dropped = true;
    }
    // The questions go both when another lecture opens and when the subject differs from the
    // module they were loaded for.
    if (another || m_qaSubject != subject) {
        m_qaSubject = subject;
        m_questions.clear();
        m_questionModel->setQuestions(m_questions);
        dropped = true;
    }
    // changed() fires only when a list was actually dropped.
    if (dropped)
        emit changed();
}

Task<void> NotesQaProvider::writeNoteCache(QString subject, QString videoId, QList<NoteModel> notes)
{
    co_await SecureStorageService::write(noteCacheName(subject, videoId), notesCacheText(notes));
}

// Every error is logged and swallowed; the caller then gets an empty list.
Task<QList<NoteModel>> NotesQaProvider::readNoteCache(QString subject, QString videoId)
{
    QList<NoteModel> notes;
    try {
        const std::optional<QString> cached = co_await SecureStorageService::read(noteCacheName(subject, videoId));
        if (cached && !cached->isEmpty())
            notes = notesFromCacheText(*cached);
    } catch (...) {
        qCWarning(lcNotes).noquote() << "[NotesQaProvider] Cached notes unreadable:" << errorText(std::current_exception());
    }
    co_return notes;
}

Task<void> NotesQaProvider::loadNotes(QString subject, QString videoId)
{
    // Its result is dropped when another lecture is opened meanwhile.
    const quint64 openings = m_openings;
    const auto applies = [&] { return m_openings == openings; };
    setLoadingNotes(true);
    emit changed();

    bool loaded = false;
    // What this load set the notes to, and when; see the end.
    std::optional<QList<NoteModel>> mine;
    quint64 stamp = 0;
    try {
        ApiResponse<QList<NoteModel>> answer = co_await whileAlive(this, ApiService::instance().getNotes(subject, videoId));
        if (answer.success) {
            // A success without data counts as an empty list, and that empty list is cached too.
            const QList<NoteModel> fetched = answer.data.value_or(QList<NoteModel>());
            // A load made stale by another opening still caches what it fetched, under its own
            // lecture only.
            if (applies()) {
                setNotesOf(subject, videoId, fetched);
                mine = fetched;
                stamp = ++m_notesLoadStamp;
            }
            co_await whileAlive(this, writeNoteCache(subject, videoId, fetched));
            loaded = true;
        }
    } catch (...) {
        // Falls back to the lecture's cache below.
    }

    // The cache is read only when the backend gave no successful answer, and applied only while
    // the same lecture is still open.
    if (!loaded) {
        try {
            const std::optional<QString> cached =
                co_await whileAlive(this, SecureStorageService::read(noteCacheName(subject, videoId)));
            if (cached && !cached->isEmpty() && applies()) {
                setNotesOf(subject, videoId, notesFromCacheText(*cached));
                ++m_notesLoadStamp;
            }
        } catch (...) {
            // An unreadable cache leaves the list as it was.
        }
    }

    // Overlapping loads: when another load set the notes while this one was still writing its
    // cache, this one ends last and decides.
    if (loaded && mine && stamp != m_notesLoadStamp && applies()) {
        setNotesOf(subject, videoId, *mine);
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
    const NoteModel note = *answer.data;
    const QString key = lectureKey(subject, videoId);
    // The first note added while no lecture's notes are held claims the list for its lecture.
    if (m_notesKey.isEmpty())
        m_notesKey = key;
    // The note's own lecture's cache gets exactly that lecture's notes: the held list when it was
    // loaded for that lecture, else what the cache already had.
    if (m_notesKey == key) {
        // Both copies get the note at the front, keeping newest-first without a reload.
        m_notes.prepend(note);
        m_noteModel->prepend(note);
    }
    QList<NoteModel> lectureNotes;
    // The held list is the whole list only after a load. Otherwise the cache is read and the note
    // put in front, so a cache of [n2, n1] becomes [new, n2, n1] rather than [new].
    if (m_notesKey == key && m_notesLoaded) {
        lectureNotes = m_notes;
    } else {
        lectureNotes = co_await whileAlive(this, readNoteCache(subject, videoId));
        lectureNotes.prepend(note);
    }
    // The backend holds the note already: a failed cache write still reports it added.
    try {
        co_await whileAlive(this, writeNoteCache(subject, videoId, lectureNotes));
    } catch (...) {
        qCWarning(lcNotes).noquote() << "[NotesQaProvider] Could not cache the notes:" << errorText(std::current_exception());
    }
    emit changed();
    co_return true;
}

Task<void> NotesQaProvider::loadQa(QString subject)
{
    const quint64 openings = m_openings;
    setLoadingQa(true);
    emit changed();

    try {
        ApiResponse<QList<QaQuestion>> answer = co_await whileAlive(this, ApiService::instance().getQa(subject));
        // The subject is recorded with the list, so addQa knows which module the held questions
        // belong to.
        if (answer.success && m_openings == openings) {
            m_qaSubject = subject;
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
        // When the held questions belong to another module, the new one is only on the backend;
        // the call still reports true.
        if (m_qaSubject.isEmpty() || m_qaSubject == subject) {
            m_qaSubject = subject;
            m_questions.prepend(*answer.data);
            m_questionModel->prepend(*answer.data);
            emit changed();
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// The property signal fires only on a real change.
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

void NotesQaProvider::setNotesOf(const QString &subject, const QString &videoId, QList<NoteModel> notes)
{
    // Marks the list as that lecture's whole list, so addNote can write it straight to the cache.
    m_notesKey = lectureKey(subject, videoId);
    m_notesLoaded = true;
    setNotes(std::move(notes));
}

void NotesQaProvider::setNotes(QList<NoteModel> notes)
{
    m_notes = std::move(notes);
    m_noteModel->setNotes(m_notes);
}

} // namespace velcarion
