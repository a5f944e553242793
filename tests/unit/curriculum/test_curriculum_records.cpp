// Reading and writing the curriculum records: defaults, type rules, member order, the cached round
// trip and the two formatted texts.

#include "models/curriculum_response.h"
#include "models/module_item.h"
#include "models/record_json.h"
#include "models/video_item.h"

#include <QtTest>

using namespace velcarion;

// Qt Test runs each private slot as one test; a slot ending in _data fills a table with rows, and
// the slot of the same name without the suffix runs once per row, reading each column with QFETCH.
class CurriculumRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void lectureFields_data();
    void lectureFields();
    void formattedDuration_data();
    void formattedDuration();
    void moduleCounts_data();
    void moduleCounts();
    void wrongTypesFailTheWholeAnswer_data();
    void wrongTypesFailTheWholeAnswer();
    void answerWithoutModules_data();
    void answerWithoutModules();
    void enclosingModuleKeyWinsAlsoAfterTheCache();
    void jsonFormsKeepTheirMemberOrder();
    void lectureKeys();
};

// An id of any JSON scalar type becomes its text (42 gives "42", 4.5 gives "4.5", true gives
// "true"), while an absent or null id or title gives an empty string. The duration drops its
// fraction toward zero, so 90.7 gives 90 and -1.9 gives -1, not -2.
void CurriculumRecordsTest::lectureFields_data()
{
    QTest::addColumn<QString>("lecture");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("title");

    QTest::newRow("id as number") << R"({"id": 42, "title": "Candles"})" << "42" << 0 << "Candles";
    QTest::newRow("id as text") << R"({"id": "v-9"})" << "v-9" << 0 << "";
    QTest::newRow("id absent") << R"({"durationSeconds": 5})" << "" << 5 << "";
    QTest::newRow("id null") << R"({"id": null})" << "" << 0 << "";
    QTest::newRow("id real") << R"({"id": 4.5})" << "4.5" << 0 << "";
    QTest::newRow("id true") << R"({"id": true})" << "true" << 0 << "";
    QTest::newRow("duration truncated") << R"({"durationSeconds": 90.7})" << "" << 90 << "";
    QTest::newRow("negative duration truncated toward zero") << R"({"durationSeconds": -1.9})" << "" << -1 << "";
    QTest::newRow("title null") << R"({"title": null})" << "" << 0 << "";
}

void CurriculumRecordsTest::lectureFields()
{
    QFETCH(QString, lecture);
    QFETCH(QString, id);
    QFETCH(int, duration);
    QFETCH(QString, title);
    // The second argument supplies the module key, which the lecture texts never hold, so the
    // final check shows moduleKey comes from the caller.
    const VideoItem item = VideoItem::fromJson(Json::parse(lecture.toStdString()), QStringLiteral("m1"));
    QCOMPARE(item.id, id);
    QCOMPARE(item.durationSeconds, duration);
    QCOMPARE(item.title, title);
    QCOMPARE(item.moduleKey, QStringLiteral("m1"));
}

// The text is minutes and seconds, each padded to two digits, and minutes never roll over into
// hours. For example, 3725 seconds is 62*60+5, which gives "62:05", and 6000 gives "100:00".
void CurriculumRecordsTest::formattedDuration_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("under a minute") << 59 << "00:59";
    QTest::newRow("90") << 90 << "01:30";
    QTest::newRow("ten minutes") << 600 << "10:00";
    QTest::newRow("over an hour stays minutes") << 3725 << "62:05";
    QTest::newRow("three digit minutes") << 6000 << "100:00";
}

void CurriculumRecordsTest::formattedDuration()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    // The constructor takes, in order, the id, title, filename, duration in seconds, downloadUrl,
    // streamUrl and moduleKey, the same order as the members the JSON form writes.
    const VideoItem item(QStringLiteral("1"), {}, {}, seconds, {}, {}, QStringLiteral("m"));
    QCOMPARE(item.formattedDuration(), text);
}

// An absent or null totalVideos falls back to the number of lectures read. A stated count is kept
// even when it disagrees with the list (12 against 1), and a real count is truncated (12.9 gives
// 12). An absent or null videos member gives no lectures.
void CurriculumRecordsTest::moduleCounts_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("totalVideos");
    QTest::addColumn<int>("lectures");

    QTest::newRow("absent: counted") << R"({"key": "m", "videos": [{}, {}, {}]})" << 3 << 3;
    QTest::newRow("null: counted") << R"({"key": "m", "totalVideos": null, "videos": [{}]})" << 1 << 1;
    QTest::newRow("stated count kept") << R"({"key": "m", "totalVideos": 12, "videos": [{}]})" << 12 << 1;
    QTest::newRow("real truncated") << R"({"key": "m", "totalVideos": 12.9})" << 12 << 0;
    QTest::newRow("no videos") << R"({"key": "m"})" << 0 << 0;
    QTest::newRow("videos null") << R"({"key": "m", "videos": null})" << 0 << 0;
}

void CurriculumRecordsTest::moduleCounts()
{
    QFETCH(QString, module);
    QFETCH(int, totalVideos);
    QFETCH(int, lectures);
    const ModuleItem item = ModuleItem::fromJson(Json::parse(module.toStdString()));
    QCOMPARE(item.totalVideos, totalVideos);
    QCOMPARE(int(item.videos.size()), lectures);
}

// Each row puts one member of the wrong type somewhere in the answer, from its top down to a
// single lecture, and the whole answer is expected to fail rather than skip the bad item.
void CurriculumRecordsTest::wrongTypesFailTheWholeAnswer_data()
{
    QTest::addColumn<QString>("answer");

    QTest::newRow("module title number") << R"({"modules": [{"key": "m", "title": 5}]})";
    QTest::newRow("module key list") << R"({"modules": [{"key": []}]})";
    QTest::newRow("videos object") << R"({"modules": [{"key": "m", "videos": {}}]})";
    QTest::newRow("lecture not object") << R"({"modules": [{"key": "m", "videos": [{}, "v2"]}]})";
    QTest::newRow("duration as text") << R"({"modules": [{"videos": [{"durationSeconds": "90"}]}]})";
    QTest::newRow("lecture title number") << R"({"modules": [{"videos": [{"title": 1}]}]})";
    QTest::newRow("downloadUrl number") << R"({"modules": [{"videos": [{"downloadUrl": 1}]}]})";
    QTest::newRow("streamUrl bool") << R"({"modules": [{"videos": [{"streamUrl": false}]}]})";
    QTest::newRow("filename object") << R"({"modules": [{"videos": [{"filename": {}}]}]})";
    QTest::newRow("totalVideos text") << R"({"modules": [{"totalVideos": "3"}]})";
    QTest::newRow("modules object") << R"({"modules": {"key": "m"}})";
    QTest::newRow("module not object") << R"({"modules": [{"key": "m"}, 3]})";
    QTest::newRow("answer totalModules text") << R"({"modules": [], "totalModules": "1"})";
    QTest::newRow("answer totalVideos bool") << R"({"modules": [], "totalVideos": true})";
    QTest::newRow("answer not object") << R"([{"key": "m"}])";
}

void CurriculumRecordsTest::wrongTypesFailTheWholeAnswer()
{
    QFETCH(QString, answer);
    const Json json = Json::parse(answer.toStdString());
    // The exception's type is part of the check: a different exception, or none, fails the row.
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, CurriculumResponse::fromJson(json));
}

// An absent or null modules member reads as an empty list without throwing, and a null top-level
// totalVideos is accepted.
void CurriculumRecordsTest::answerWithoutModules_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("absent") << R"({"success": true})";
    QTest::newRow("null") << R"({"success": true, "modules": null})";
    QTest::newRow("empty with counts") << R"({"modules": [], "totalModules": 0, "totalVideos": null})";
}

void CurriculumRecordsTest::answerWithoutModules()
{
    QFETCH(QString, answer);
    QVERIFY(CurriculumResponse::fromJson(Json::parse(answer.toStdString())).modules.isEmpty());
}

// Each lecture takes its module's key and ignores its own moduleKey. A module without a key gives
// its lectures an empty key even if they name one, so the lecture key becomes "_7": the empty
// module key, an underscore and the id.
void CurriculumRecordsTest::enclosingModuleKeyWinsAlsoAfterTheCache()
{
    const Json answer = Json::parse(R"({"modules": [
        {"key": "forex", "title": "Forex", "videos": [{"id": 1, "moduleKey": "other"}, {"id": "2"}]},
        {"title": "No key", "videos": [{"id": 7, "moduleKey": "x"}]}]})");
    const CurriculumResponse response = CurriculumResponse::fromJson(answer);
    QCOMPARE(response.modules.size(), 2);
    QCOMPARE(response.modules[0].videos[0].moduleKey, QStringLiteral("forex"));
    QCOMPARE(response.modules[1].videos[0].moduleKey, QString());
    QCOMPARE(response.modules[1].videos[0].lectureKey(), QStringLiteral("_7"));

    // The cached form writes moduleKey; a changed member must still lose to the module's key.
    Json cached = response.modules[0].toJson();
    // Both members are changed at once, so the check below shows the module's new key reaching
    // every lecture, including the second one whose stored moduleKey was left alone.
    cached["videos"][0]["moduleKey"] = "tampered";
    cached["key"] = "renamed";
    const ModuleItem back = ModuleItem::fromJson(cached);
    QCOMPARE(back.videos[0].moduleKey, QStringLiteral("renamed"));
    QCOMPARE(back.videos[1].moduleKey, QStringLiteral("renamed"));

    // An unchanged round trip gives the same records.
    QCOMPARE(ModuleItem::fromJson(response.modules[0].toJson()), response.modules[0]);
}

// The exact dump fixes the member order of both records. It also shows that a null QString
// streamUrl is written as "", and that totalVideos 4 is written as stated although only one
// lecture is present.
void CurriculumRecordsTest::jsonFormsKeepTheirMemberOrder()
{
    const ModuleItem module(QStringLiteral("m1"), QStringLiteral("Basics"), 4,
                            {VideoItem(QStringLiteral("7"), QStringLiteral("Intro"), QStringLiteral("intro.mp4"), 62,
                                       QStringLiteral("/files/7"), QString(), QStringLiteral("m1"))});
    QCOMPARE(QString::fromStdString(module.toJson().dump()),
             QStringLiteral(R"({"key":"m1","title":"Basics","totalVideos":4,"videos":[{"id":"7","title":"Intro",)"
                            R"("filename":"intro.mp4","durationSeconds":62,"downloadUrl":"/files/7","streamUrl":"",)"
                            R"("moduleKey":"m1"}]})"));
}

// The lecture key joins the module key and the id with an underscore and no escaping, so ("a_b",
// "c") and ("a", "b_c") give the same "a_b_c". The test pins that equality.
void CurriculumRecordsTest::lectureKeys()
{
    const VideoItem first(QStringLiteral("c"), {}, {}, 0, {}, {}, QStringLiteral("a_b"));
    const VideoItem second(QStringLiteral("b_c"), {}, {}, 0, {}, {}, QStringLiteral("a"));
    QCOMPARE(first.lectureKey(), QStringLiteral("a_b_c"));
    QCOMPARE(second.lectureKey(), first.lectureKey());
    // The free function builds the same key from a module key and an id without a VideoItem.
    QCOMPARE(lectureKey(QStringLiteral("m1"), QStringLiteral("7")), QStringLiteral("m1_7"));
}

// The macro builds main() without a GUI application. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(CurriculumRecordsTest)
#include "test_curriculum_records.moc"
