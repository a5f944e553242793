// NotesQaProvider and its four backend operations against a loopback platform server and the real
// encrypted store: answer shapes, request bodies, the per-lecture note cache, loading flags and
// overlapping loads.

#include "unit/curriculum/backend_test_env.h"
#include "support/platform_paths.h"

#include "providers/notes_qa_provider.h"
#include "services/api_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>
#include <utility>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// The first note uses a string id and videoId and a fractional timestamp; the second uses numeric
// ones. The tests expect ids "n2" and "1", so numbers become strings and the answer's order is
// kept.
const char *twoNotes = R"([
    {"id": "n2", "subject": "m1", "videoId": "7", "videoTimestamp": 75.9, "title": "Stop loss",
     "content": "Below the swing low", "createdAt": "2024-03-01T10:20:30.000Z"},
    {"id": 1, "subject": "m1", "videoId": 7, "videoTimestamp": 12, "title": "Entry", "content": "Wait",
     "createdAt": "2024-02-01T08:00:00.000Z"}])";

QStringList ids(const QList<NoteModel> &notes)
{
    QStringList list;
    for (const NoteModel &note : notes)
        list << note.id;
    return list;
}

QStringList titles(const QList<QaQuestion> &questions)
{
    QStringList list;
    for (const QaQuestion &question : questions)
        list << question.title;
    return list;
}

// Builds the exact text a cache file should hold for these notes: each note's toJson inside a JSON
// array. This lets the stored cache be compared as a whole.
QString notesCacheText(const QList<NoteModel> &notes)
{
    Json list = Json::array();
    for (const NoteModel &note : notes)
        list.push_back(note.toJson());
    return QString::fromStdString(list.dump());
}

// Re-serializes a request body through Json, so it is compared in the library's compact form
// rather than byte for byte.
QString ordered(const QByteArray &body) { return QString::fromStdString(Json::parse(body.toStdString()).dump()); }

} // namespace

class NotesQaProviderTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void notesAnswerShapes_data();
    void notesAnswerShapes();
    void loadNotesCachesPerLecture();
    void offlineNotes_data();
    void offlineNotes();
    void addNote_data();
    void addNote();
    void questionsAnswerShapes_data();
    void questionsAnswerShapes();
    void failedQuestionLoadKeepsTheList();
    void addQa_data();
    void addQa();
    void loadingFlagsAreSeparate();
    void overlappingNoteLoadsLastToEndDecides();

private:
    BackendTestEnv env;
    std::unique_ptr<NotesQaProvider> provider;

    // Scripts the notes answer and drives loadNotes to its end, so the provider's state afterwards
    // is final.
    void loadNotesFrom(const ScriptedAnswer &answer, const QString &subject, const QString &videoId)
    {
        env.server.on("GET", notesPath, answer);
        BackendTestEnv::wait(provider->loadNotes(subject, videoId));
    }
};

// QtTest runs this before each test function and each data row. Every row therefore gets a reset
// environment and a new provider, so notes, questions and loading flags never carry over.
void NotesQaProviderTest::init()
{
    env.reset();
    provider = std::make_unique<NotesQaProvider>();
}

void NotesQaProviderTest::notesAnswerShapes_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("ids");

    const Json notes = Json::parse(twoNotes);
    Json wrapped = Json::object();
    wrapped["notes"] = notes;
    // A bare list and a list under "notes" are read the same way.
    QTest::newRow("bare list") << ScriptedAnswer::json(200, notes) << true << QStringList{"n2", "1"};
    QTest::newRow("object with notes") << ScriptedAnswer::json(200, wrapped) << true << QStringList{"n2", "1"};
    QTest::newRow("empty list") << ScriptedAnswer::json(200, Json::array()) << true << QStringList{};
    // An object without a notes list, or whose notes member is not a list, is still a success with
    // no notes.
    QTest::newRow("object without notes")
        << ScriptedAnswer::json(200, Json::parse(R"({"success": true, "data": []})")) << true << QStringList{};
    QTest::newRow("notes not a list")
        << ScriptedAnswer::json(200, Json::parse(R"({"notes": {"id": 1}})")) << true << QStringList{};
    // A status below 500 is read as a success even with an HTML body, giving an empty list.
    QTest::newRow("error page below 500") << ScriptedAnswer::text(404, "<html>gone</html>", "text/html") << true
                                          << QStringList{};
    // One bad element fails the whole answer rather than being dropped.
    QTest::newRow("element not an object") << ScriptedAnswer::json(200, Json::parse(R"([{"id": 1}, 2])")) << false
                                           << QStringList{};
    QTest::newRow("member of the wrong type")
        << ScriptedAnswer::json(200, Json::parse(R"({"notes": [{"title": 3}]})")) << false << QStringList{};
    // Status 500 fails even though the body is a valid list.
    QTest::newRow("status 500") << ScriptedAnswer::json(500, notes) << false << QStringList{};
}

void NotesQaProviderTest::notesAnswerShapes()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, success);
    QFETCH(QStringList, ids);
    env.server.on("GET", notesPath, answer);
    // The space and ampersand must survive query encoding. The checks below read each value back
    // whole, so "7&8" was not split into another parameter.
    const ApiResponse<QList<NoteModel>> result =
        BackendTestEnv::wait(ApiService::instance().getNotes(QStringLiteral("m 1"), QStringLiteral("7&8")));
    QCOMPARE(result.success, success);
    if (success) {
        // The :: reaches the helper, which the fetched QStringList named ids hides.
        QCOMPARE(::ids(*result.data), ids);
        QVERIFY(!result.error);
    } else {
        QVERIFY(!result.data);
        // A failure carries no data and a non-empty error message.
        QVERIFY(result.error && !result.error->isEmpty());
    }
    const HttpServerRequest request = env.server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.queryValue(QStringLiteral("subject")), QStringLiteral("m 1"));
    QCOMPARE(request.queryValue(QStringLiteral("videoId")), QStringLiteral("7&8"));
}

void NotesQaProviderTest::loadNotesCachesPerLecture()
{
    loadNotesFrom(ScriptedAnswer::json(200, Json::parse(twoNotes)), QStringLiteral("m1"), QStringLiteral("7"));
    QCOMPARE(ids(provider->notes()), (QStringList{"n2", "1"}));
    QCOMPARE(provider->notes()[0].formattedTimestamp(), QStringLiteral("01:15"));
    // The cache name is cached_notes_ followed by subject, an underscore and videoId.
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_notes_m1_7")), notesCacheText(provider->notes()));

    // An empty answer empties the list and the lecture's cache.
    loadNotesFrom(ScriptedAnswer::json(200, Json::array()), QStringLiteral("m1"), QStringLiteral("7"));
    QVERIFY(provider->notes().isEmpty());
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_notes_m1_7")), QStringLiteral("[]"));
}

void NotesQaProviderTest::offlineNotes_data()
{
    QTest::addColumn<ScriptedAnswer>("failure");
    QTest::addColumn<QString>("cache"); // "" = no cached copy of the second lecture
    QTest::addColumn<QStringList>("expected");

    // The cache for lecture m2/9 holds a single note, c1.
    const QString cached = QStringLiteral(R"([{"id": "c1", "subject": "m2", "videoId": "9"}])");
    const QList<QPair<const char *, ScriptedAnswer>> failures = {
        {"status 500", ScriptedAnswer::json(500, Json::array())},
        {"connection dropped", ScriptedAnswer::hangUp()},
        {"unreadable answer", ScriptedAnswer::json(200, Json::parse(R"([{"content": false}])"))},
    };
    // Three failure kinds times three cache states give nine rows.
    for (const auto &[name, failure] : failures) {
        // A readable cache replaces the list with the cached notes.
        QTest::addRow("%s, cached", name) << failure << cached << QStringList{"c1"};
        // Without a cache, the list keeps the notes of the lecture loaded before, m1/7.
        QTest::addRow("%s, no cache", name) << failure << QString() << QStringList{"n2", "1"};
        // A cache with a non-object element counts as none, so the earlier notes stay.
        QTest::addRow("%s, unreadable cache", name) << failure << QStringLiteral(R"([{"id": "c1"}, 5])")
                                                    << QStringList{"n2", "1"};
    }
}

void NotesQaProviderTest::offlineNotes()
{
    QFETCH(ScriptedAnswer, failure);
    QFETCH(QString, cache);
    QFETCH(QStringList, expected);

    // A successful load comes first, so the failed load has a previous list to keep or replace.
    loadNotesFrom(ScriptedAnswer::json(200, Json::parse(twoNotes)), QStringLiteral("m1"), QStringLiteral("7"));
    // The empty string marks rows with no cache file. read then gives no value, which is what the
    // final check expects.
    if (!cache.isEmpty())
        BackendTestEnv::write(QStringLiteral("cached_notes_m2_9"), cache);

    QList<bool> loadingSeen;
    // Records the loading flag at each change notification. Exactly two are expected: raised at
    // the start and cleared at the end.
    connect(provider.get(), &NotesQaProvider::changed, this, [&] { loadingSeen << provider->isLoadingNotes(); });
    loadNotesFrom(failure, QStringLiteral("m2"), QStringLiteral("9"));
    QCOMPARE(ids(provider->notes()), expected);
    QCOMPARE(loadingSeen, (QList<bool>{true, false}));
    // A failed load writes no cache.
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_notes_m2_9")),
             cache.isEmpty() ? std::nullopt : std::optional<QString>(cache));
}

void NotesQaProviderTest::addNote_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("newId");

    // Wrapped under "note" with status 201; the numeric id 99 becomes "99".
    QTest::newRow("wrapped note") << ScriptedAnswer::json(201, Json::parse(R"({"success": true, "note": {"id": 99,
        "title": "Fib levels", "videoTimestamp": 30.5}})")) << true << "99";
    QTest::newRow("bare note") << ScriptedAnswer::json(200, Json::parse(R"({"id": "b7", "title": "Fib levels"})"))
                               << true << "b7";
    // Below status 500 the body is taken as a note even when it reports success false.
    QTest::newRow("refusal is taken as a note")
        << ScriptedAnswer::json(400, Json::parse(R"({"success": false, "error": "Too long", "id": "r1"})")) << true
        << "r1";
    // A null note member falls back to the body itself, giving id "5".
    QTest::newRow("note member null: the body") << ScriptedAnswer::json(200, Json::parse(R"({"note": null, "id": 5})"))
                                                << true << "5";
    // Status 500, a list answer, a note member that is a list and a dropped connection all fail.
    QTest::newRow("status 500") << ScriptedAnswer::json(500, Json::object()) << false << "";
    QTest::newRow("list answer") << ScriptedAnswer::json(200, Json::array()) << false << "";
    QTest::newRow("note member a list") << ScriptedAnswer::json(200, Json::parse(R"({"note": []})")) << false << "";
    QTest::newRow("connection dropped") << ScriptedAnswer::hangUp() << false << "";
}

void NotesQaProviderTest::addNote()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, added);
    QFETCH(QString, newId);

    loadNotesFrom(ScriptedAnswer::json(200, Json::parse(twoNotes)), QStringLiteral("m1"), QStringLiteral("7"));
    // The load above wrote this file, so it exists to be dereferenced and compared later.
    const QString cacheBefore = *BackendTestEnv::read(QStringLiteral("cached_notes_m1_7"));
    env.server.on("POST", notesPath, answer);
    QSignalSpy told(provider.get(), &NotesQaProvider::changed);

    // The arguments are content, subject, title, videoId and timestamp, as the expected body maps
    // them.
    const bool result = BackendTestEnv::wait(provider->addNote(QStringLiteral("Use 61.8%"), QStringLiteral("m1"),
                                                              QStringLiteral("Fib levels"), QStringLiteral("7"), 30.5));
    QCOMPARE(result, added);
    const HttpServerRequest request = env.server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, notesPath);
    QCOMPARE(ordered(request.body), QStringLiteral(R"({"subject":"m1","videoId":"7","videoTimestamp":30.5,)"
                                                   R"("title":"Fib levels","content":"Use 61.8%"})"));
    // Success must prepend the new note, rewrite the lecture's cache and notify once. Failure must
    // leave the list, the cache and notifications untouched.
    if (added) {
        QCOMPARE(told.count(), 1);
        QCOMPARE(ids(provider->notes()), (QStringList{newId, "n2", "1"}));
        QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_notes_m1_7")), notesCacheText(provider->notes()));
    } else {
        QCOMPARE(told.count(), 0);
        QCOMPARE(ids(provider->notes()), (QStringList{"n2", "1"}));
        QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_notes_m1_7")), cacheBefore);
    }
}

void NotesQaProviderTest::questionsAnswerShapes_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QStringList>("titles");

    // The first question names its author by userName and has an instructor's answer; the second
    // names its author by author.
    const Json questions = Json::parse(R"([
        {"id": 1, "title": "Which stop?", "description": "d", "userName": "Asha", "subject": "m1",
         "videoTimestamp": 12, "createdAt": "2024-01-01T00:00:00Z",
         "answers": [{"id": 1, "content": "Below the low", "isInstructor": true}]},
        {"title": "Lot size?", "author": "Ravi"}])");
    Json wrapped = Json::object();
    wrapped["questions"] = questions;
    QTest::newRow("bare list") << ScriptedAnswer::json(200, questions) << true
                               << QStringList{"Which stop?", "Lot size?"};
    QTest::newRow("object with questions") << ScriptedAnswer::json(200, wrapped) << true
                                           << QStringList{"Which stop?", "Lot size?"};
    // An object without a questions list is a success with none.
    QTest::newRow("other object") << ScriptedAnswer::json(200, Json::parse(R"({"notes": []})")) << true
                                  << QStringList{};
    // A non-object answer fails the whole load.
    QTest::newRow("answer element not an object")
        << ScriptedAnswer::json(200, Json::parse(R"([{"answers": ["yes"]}])")) << false << QStringList{};
    QTest::newRow("status 502") << ScriptedAnswer::json(502, questions) << false << QStringList{};
}

void NotesQaProviderTest::questionsAnswerShapes()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, success);
    QFETCH(QStringList, titles);
    env.server.on("GET", qaPath, answer);
    const ApiResponse<QList<QaQuestion>> result =
        BackendTestEnv::wait(ApiService::instance().getQa(QStringLiteral("m1")));
    QCOMPARE(result.success, success);
    if (success) {
        QCOMPARE(::titles(*result.data), titles);
        if (!titles.isEmpty()) {
            QCOMPARE(result.data->at(0).author, QStringLiteral("Asha"));
            // The answer flagged isInstructor gets the author Instructor.
            QCOMPARE(result.data->at(0).answers.at(0).author, QStringLiteral("Instructor"));
            QCOMPARE(result.data->at(1).author, QStringLiteral("Ravi"));
        }
    }
    const HttpServerRequest request = env.server.lastRequest();
    QCOMPARE(request.queryValue(QStringLiteral("subject")), QStringLiteral("m1"));
    // Questions are fetched per subject only, with no videoId.
    QVERIFY(!request.query.hasQueryItem(QStringLiteral("videoId")));
}

void NotesQaProviderTest::failedQuestionLoadKeepsTheList()
{
    env.server.on("GET", qaPath, ScriptedAnswer::json(200, Json::parse(R"([{"title": "First"}])")));
    BackendTestEnv::wait(provider->loadQa(QStringLiteral("m1")));
    QCOMPARE(titles(provider->questions()), QStringList{"First"});

    QList<bool> loadingSeen;
    connect(provider.get(), &NotesQaProvider::changed, this, [&] { loadingSeen << provider->isLoadingQa(); });
    env.server.on("GET", qaPath, ScriptedAnswer::hangUp());
    // The second load fails on a dropped connection and leaves the questions of m1 in place.
    BackendTestEnv::wait(provider->loadQa(QStringLiteral("m2")));
    QCOMPARE(titles(provider->questions()), QStringList{"First"});
    // The flag still rises and falls around the failed load.
    QCOMPARE(loadingSeen, (QList<bool>{true, false}));
}

void NotesQaProviderTest::addQa_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("author");

    QTest::newRow("wrapped question")
        << ScriptedAnswer::json(201, Json::parse(R"({"question": {"title": "New", "userName": "Asha"}})")) << true
        << "Asha";
    // Without userName or author, the question's author defaults to Student.
    QTest::newRow("bare question, defaults") << ScriptedAnswer::json(200, Json::parse(R"({"title": "New"})")) << true
                                             << "Student";
    QTest::newRow("status 500") << ScriptedAnswer::json(500, Json::object()) << false << "";
    // A numeric title fails the add.
    QTest::newRow("wrong member type") << ScriptedAnswer::json(200, Json::parse(R"({"question": {"title": 1}})"))
                                       << false << "";
}

void NotesQaProviderTest::addQa()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, added);
    QFETCH(QString, author);

    env.server.on("GET", qaPath, ScriptedAnswer::json(200, Json::parse(R"([{"title": "Old"}])")));
    BackendTestEnv::wait(provider->loadQa(QStringLiteral("m1")));
    env.server.on("POST", qaPath, answer);
    QSignalSpy told(provider.get(), &NotesQaProvider::changed);

    // The arguments are description, subject, title, videoTitle and timestamp; the integer 42 is
    // sent as 42.0.
    const bool result = BackendTestEnv::wait(provider->addQa(QStringLiteral("Where to exit?"), QStringLiteral("m1"),
                                                            QStringLiteral("New"), QStringLiteral("Intro"), 42));
    QCOMPARE(result, added);
    QCOMPARE(ordered(env.server.lastRequest().body),
             QStringLiteral(R"({"subject":"m1","videoTitle":"Intro","videoTimestamp":42.0,"title":"New",)"
                            R"("description":"Where to exit?"})"));
    QCOMPARE(told.count(), added ? 1 : 0);
    if (added) {
        // The added question goes before the loaded one.
        QCOMPARE(titles(provider->questions()), (QStringList{"New", "Old"}));
        QCOMPARE(provider->questions()[0].author, author);
    } else {
        QCOMPARE(titles(provider->questions()), QStringList{"Old"});
    }
}

void NotesQaProviderTest::loadingFlagsAreSeparate()
{
    // Only the notes answer is delayed, so the questions load can end while the notes load is
    // still running.
    env.server.on("GET", notesPath, ScriptedAnswer::json(200, Json::array()).withHeadDelay(200));
    env.server.on("GET", qaPath, ScriptedAnswer::json(200, Json::array()));
    Task<void> notes = provider->loadNotes(QStringLiteral("m1"), QStringLiteral("1"));
    Task<void> questions = provider->loadQa(QStringLiteral("m1"));
    // Both flags are raised as soon as the loads start, before any waiting.
    QVERIFY(provider->isLoadingNotes());
    QVERIFY(provider->isLoadingQa());
    BackendTestEnv::wait(std::move(questions));
    QVERIFY(provider->isLoadingNotes());
    QVERIFY(!provider->isLoadingQa());
    BackendTestEnv::wait(std::move(notes));
    QVERIFY(!provider->isLoadingNotes());
}

void NotesQaProviderTest::overlappingNoteLoadsLastToEndDecides()
{
    // The first lecture's answer is held at the server until the second lecture's has been answered:
    // the order comes from the server, not from timing.
    std::optional<std::pair<HttpServerRequest, HttpServerResponder>> held;
    // Answers with a single note whose id is from_ plus the lecture's videoId.
    const auto notesOf = [](const QString &videoId) {
        Json note = Json::object();
        note["id"] = ("from_" + videoId).toStdString();
        Json list = Json::array();
        list.push_back(note);
        return ScriptedAnswer::json(200, list);
    };
    // Holds the request for video 1 together with its responder, and answers any other video at
    // once.
    env.server.handle("GET", notesPath, [&](const HttpServerRequest &request, HttpServerResponder responder) {
        const QString videoId = request.queryValue(QStringLiteral("videoId"));
        if (videoId == QLatin1String("1"))
            held.emplace(request, responder);
        else
            TestServer::play(request, responder, notesOf(videoId));
    });
    Task<void> first = provider->loadNotes(QStringLiteral("m1"), QStringLiteral("1"));
    // Waits until the first request has reached the handler and been held, so the second load
    // cannot overtake it on the way in.
    QVERIFY(env.server.waitForRequests(1));
    QTRY_VERIFY(held.has_value());
    // The second load ends while the first is still held.
    BackendTestEnv::wait(provider->loadNotes(QStringLiteral("m1"), QStringLiteral("2")));
    QCOMPARE(ids(provider->notes()), QStringList{"from_2"});
    // Releasing the held answer lets the first, older load end last.
    TestServer::play(held->first, held->second, notesOf(QStringLiteral("1")));
    BackendTestEnv::wait(std::move(first));
    // The load that ends last sets the list, even though its lecture was asked for first.
    QCOMPARE(ids(provider->notes()), QStringList{"from_1"});
    // With both loads ended, the notes flag is clear.
    QVERIFY(!provider->isLoadingNotes());
    // Each lecture's cache holds its own notes.
    QVERIFY(BackendTestEnv::read(QStringLiteral("cached_notes_m1_2"))->contains(QStringLiteral("from_2")));
    QVERIFY(BackendTestEnv::read(QStringLiteral("cached_notes_m1_1"))->contains(QStringLiteral("from_1")));
}

QTEST_GUILESS_MAIN(NotesQaProviderTest)
#include "test_notes_qa_provider.moc"
