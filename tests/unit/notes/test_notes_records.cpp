// Reading and writing notes, questions and answers: defaults, type rules, dates and member order.

#include "models/note_model.h"
#include "models/qa_answer.h"
#include "models/qa_question.h"
#include "models/record_json.h"

#include <QtTest>

using namespace velcarion;

class NotesRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void noteDefaults();
    void noteIds_data();
    void noteIds();
    void noteDates_data();
    void noteDates();
    void noteJsonOrderAndRoundTrip();
    void formattedTimestamp_data();
    void formattedTimestamp();
    void questionAuthors_data();
    void questionAuthors();
    void wrongTypes_data();
    void wrongTypes();
};

// An empty JSON object must still yield a complete note. The id comes from the current millisecond
// clock, so it is bracketed between clock readings taken just before and just after fromJson.
void NotesRecordsTest::noteDefaults()
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const NoteModel note = NoteModel::fromJson(Json::object());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    bool isNumber = false;
    // isNumber reports whether the whole id parsed as an integer. The id itself is printed on
    // failure, so an unexpected format is visible.
    const qint64 id = note.id.toLongLong(&isNumber);
    QVERIFY2(isNumber, qPrintable(note.id));
    QVERIFY(id >= before && id <= after);
    QCOMPARE(note.subject, QString());
    QCOMPARE(note.videoId, QString());
    QCOMPARE(note.videoTimestamp, 0.0);
    QCOMPARE(note.title, QString());
    QCOMPARE(note.content, QString());
    QVERIFY(note.createdAt.isValid());
    // createdAt falls back to the present, so a five-second window absorbs the test's own run
    // time.
    QVERIFY(qAbs(note.createdAt.msecsTo(QDateTime::currentDateTime())) < 5000);
}

// id and videoId are read as text whatever their JSON type, so the number 7 becomes "7". A null
// videoId counts as absent and stays empty. An integer videoTimestamp of 5 is accepted and read as
// 5.0.
void NotesRecordsTest::noteIds_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("videoId");
    QTest::addColumn<double>("timestamp");
    QTest::newRow("numbers as text") << R"({"id": 7, "videoId": 12, "videoTimestamp": 5})" << "7" << "12" << 5.0;
    QTest::newRow("texts") << R"({"id": "n1", "videoId": "v1", "videoTimestamp": 75.5})" << "n1" << "v1" << 75.5;
    QTest::newRow("null videoId") << R"({"id": "n1", "videoId": null})" << "n1" << "" << 0.0;
}

void NotesRecordsTest::noteIds()
{
    QFETCH(QString, note);
    QFETCH(QString, id);
    QFETCH(QString, videoId);
    QFETCH(double, timestamp);
    const NoteModel model = NoteModel::fromJson(Json::parse(note.toStdString()));
    QCOMPARE(model.id, id);
    QCOMPARE(model.videoId, videoId);
    QCOMPARE(model.videoTimestamp, timestamp);
}

void NotesRecordsTest::noteDates_data()
{
    QTest::addColumn<QString>("createdAt");
    // An input that cannot be parsed falls back to the present time, so no fixed text can be
    // expected for it.
    QTest::addColumn<QString>("written"); // "" = the present time

    QTest::newRow("utc") << "2024-03-01T10:20:30.000Z" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("utc without millis") << "2024-03-01T10:20:30Z" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("local") << "2024-03-01T10:20:30.250" << "2024-03-01T10:20:30.250";
    // 10:20:30 at +05:30, minus five and a half hours, gives 04:50:30 UTC. Any offset is written
    // back as a Z stamp with milliseconds added.
    QTest::newRow("offset becomes utc") << "2024-03-01T10:20:30+05:30" << "2024-03-01T04:50:30.000Z";
    QTest::newRow("blank separator") << "2024-03-01 10:20:30Z" << "2024-03-01T10:20:30.000Z";
    QTest::newRow("basic form") << "20240501T134512Z" << "2024-05-01T13:45:12.000Z";
    // The compact form is accepted too: 13:45:12 at +0200 becomes 11:45:12 UTC.
    QTest::newRow("basic form with offset") << "20240501T134512+0200" << "2024-05-01T11:45:12.000Z";
    QTest::newRow("surrounding blanks") << " 2024-03-01T10:20:30Z " << "2024-03-01T10:20:30.000Z";
    QTest::newRow("not a date") << "yesterday" << "";
    // February 2024 has 29 days, so day 30 is rejected and falls back like plain text.
    QTest::newRow("impossible day") << "2024-02-30T10:20:30Z" << "";
}

void NotesRecordsTest::noteDates()
{
    QFETCH(QString, createdAt);
    QFETCH(QString, written);
    Json json = Json::object();
    json["createdAt"] = createdAt.toStdString();
    const NoteModel note = NoteModel::fromJson(json);
    // createdAt is checked as toJson writes it, which covers both parsing and formatting.
    const QString text = QString::fromStdString(note.toJson()["createdAt"].get<std::string>());
    if (written.isEmpty()) {
        QVERIFY(qAbs(note.createdAt.msecsTo(QDateTime::currentDateTime())) < 5000);
        // A fallback time is local, so its written form has no trailing Z, unlike inputs parsed as
        // UTC.
        QVERIFY(!text.endsWith(QLatin1Char('Z'))); // the present time is local
    } else {
        QCOMPARE(text, written);
    }
}

// The input members are in reverse order. The dump comparison checks that toJson writes a fixed
// order anyway, turns the numeric id and videoId into strings, and writes the integer timestamp as
// the double 12.0.
void NotesRecordsTest::noteJsonOrderAndRoundTrip()
{
    const Json source = Json::parse(R"({"createdAt": "2024-03-01T10:20:30.000Z", "content": "Body", "title": "T",
        "videoTimestamp": 12, "videoId": 9, "subject": "forex", "id": 3})");
    const NoteModel note = NoteModel::fromJson(source);
    const Json written = note.toJson();
    QCOMPARE(QString::fromStdString(written.dump()),
             QStringLiteral(R"({"id":"3","subject":"forex","videoId":"9","videoTimestamp":12.0,"title":"T",)"
                            R"("content":"Body","createdAt":"2024-03-01T10:20:30.000Z"})"));
    // Reading the written JSON must give back the same id, instant and timestamp, so the output
    // form is also accepted as input.
    const NoteModel back = NoteModel::fromJson(written);
    QCOMPARE(back.id, note.id);
    QCOMPARE(back.createdAt, note.createdAt);
    QCOMPARE(back.videoTimestamp, 12.0);
}

// Whole minutes and seconds are padded to two digits. The fraction is dropped, so 75.9 gives 75 s,
// shown as 01:15. Hours are not split out: 3725 s gives 62:05, and minutes grow past two digits,
// as in 100:00.
void NotesRecordsTest::formattedTimestamp_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("just under a minute") << 59.99 << "00:59";
    QTest::newRow("fraction dropped") << 75.9 << "01:15";
    QTest::newRow("hours stay minutes") << 3725.0 << "62:05";
    QTest::newRow("hundred minutes") << 6000.0 << "100:00";
}

void NotesRecordsTest::formattedTimestamp()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    NoteModel note;
    note.videoTimestamp = seconds;
    QCOMPARE(note.formattedTimestamp(), text);
}

// The question author comes from userName when that is present and not null, then from author, and
// otherwise is "Student". An answer's author falls back to "Instructor" when it is absent or null.
void NotesRecordsTest::questionAuthors_data()
{
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("answerAuthor");

    QTest::newRow("userName wins") << R"({"userName": "Asha", "author": "Other", "answers": [{"author": "Ravi"}]})"
                                   << "Asha" << "Ravi";
    QTest::newRow("author when userName absent") << R"({"author": "Other", "answers": [{"content": "x"}]})"
                                                 << "Other" << "Instructor";
    QTest::newRow("author when userName null") << R"({"userName": null, "author": "Other", "answers": [{}]})"
                                               << "Other" << "Instructor";
    QTest::newRow("both absent") << R"({"answers": [{"author": null}]})" << "Student" << "Instructor";
}

void NotesRecordsTest::questionAuthors()
{
    QFETCH(QString, question);
    QFETCH(QString, author);
    QFETCH(QString, answerAuthor);
    const QaQuestion model = QaQuestion::fromJson(Json::parse(question.toStdString()));
    QCOMPARE(model.author, author);
    // Every row has exactly one answer, so index 0 is the one whose author is checked.
    QCOMPARE(model.answers.size(), 1);
    QCOMPARE(model.answers[0].author, answerAuthor);
}

// fails says whether reading must throw RecordTypeError. A present member of the wrong type
// throws. id is turned into text from any type, even an object. A null subject, and members the
// reader does not check, may hold anything.
void NotesRecordsTest::wrongTypes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("fails");

    QTest::newRow("note title number") << "note" << R"({"title": 3})" << true;
    QTest::newRow("note subject number") << "note" << R"({"subject": 3})" << true;
    QTest::newRow("note timestamp text") << "note" << R"({"videoTimestamp": "12"})" << true;
    QTest::newRow("note createdAt number") << "note" << R"({"createdAt": 1700000000})" << true;
    QTest::newRow("note id object is text") << "note" << R"({"id": {"a": 1}})" << false;
    QTest::newRow("question subject number") << "question" << R"({"subject": 1})" << true;
    QTest::newRow("question timestamp text") << "question" << R"({"videoTimestamp": "5"})" << true;
    QTest::newRow("question createdAt number") << "question" << R"({"createdAt": 5})" << true;
    QTest::newRow("question userName number") << "question" << R"({"userName": 5, "author": "a"})" << true;
    QTest::newRow("question answers object") << "question" << R"({"answers": {}})" << true;
    QTest::newRow("question answer not object") << "question" << R"({"answers": ["yes"]})" << true;
    QTest::newRow("question answer createdAt number") << "question" << R"({"answers": [{"createdAt": 1}]})" << true;
    QTest::newRow("question answer content number") << "question" << R"({"answers": [{"content": 1}]})" << true;
    QTest::newRow("question id and extras of any kind")
        << "question" << R"({"id": 5, "answers": [{"id": [], "isInstructor": "yes"}], "subject": null})" << false;
}

void NotesRecordsTest::wrongTypes()
{
    QFETCH(QString, kind);
    QFETCH(QString, json);
    QFETCH(bool, fails);
    const Json value = Json::parse(json.toStdString());
    // The parsed record is discarded; only whether fromJson throws matters.
    auto read = [&] {
        if (kind == QLatin1String("note"))
            NoteModel::fromJson(value);
        else
            QaQuestion::fromJson(value);
    };
    // Rows expected to pass call read directly, so any exception there fails the test.
    if (fails)
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, read());
    else
        read();
}

// Includes the generated moc file because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(NotesRecordsTest)
#include "test_notes_records.moc"
