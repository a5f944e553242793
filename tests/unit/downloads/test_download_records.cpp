// The download record's index form, its size text and the speed text of a sample.

#include "models/download_item.h"
#include "services/download_manager.h"

#include <QTest>

using namespace velcarion;

// Registers Json as a metatype so it can be a column type in the QTest data tables below
// (addColumn<Json>, QFETCH).
Q_DECLARE_METATYPE(velcarion::Json)

namespace {

// The returned record sets every index member. Its paused status, progress 0.5 and six-digit
// fraction are not what a missing member reads as, so a fallback in a data row shows up as a
// changed value.
Json fullRecord()
{
    return Json::parse(R"({"videoId":"v7","subject":"m2","title":"Candles","filename":"c.mp4","durationSeconds":600,
        "status":"paused","progress":0.5,"downloadedBytes":5000000,"totalBytes":10000000,
        "localEncPath":"/home/u/Documents/secure_videos/m2_v7.enc","downloadedAt":"2024-05-01T13:45:12.345000"})");
}

// Takes json by value, so each call returns an edited copy and the caller's record stays as it
// was. Passing the absent marker erases the key instead of setting it, and nesting calls edits
// several members, as the status-and-progress row does.
Json with(Json json, const char *key, Json value)
{
    if (value.is_discarded())
        json.erase(key);
    else
        json[key] = std::move(value);
    return json;
}

// A discarded value used only as the "remove this member" marker for with(); it is never stored in
// a record.
const Json absent = Json(Json::value_t::discarded);

} // namespace

class DownloadRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void readsAndWritesTheIndexForm()
    {
        const Json source = fullRecord();
        const DownloadItem item = DownloadItem::fromJson(source);
        // The key joins subject and videoId with an underscore: subject "m2" and videoId "v7" give
        // "m2_v7".
        QCOMPARE(item.key(), QStringLiteral("m2_v7"));
        QCOMPARE(item.status, DownloadStatus::Paused);
        QCOMPARE(item.durationSeconds, qint64(600));
        QVERIFY(item.downloadedAt.has_value());
        // The written fraction ".345000" reads as 345 ms.
        QCOMPARE(item.downloadedAt->time().msec(), 345);
        QCOMPARE(item.downloadedAt->date(), QDate(2024, 5, 1));
        QCOMPARE(item.downloadedAt->time().hour(), 13);
        // Six fractional digits read to the nearest millisecond.
        const DownloadItem micro = DownloadItem::fromJson(with(source, "downloadedAt", "2024-05-01T13:45:12.345678"));
        // ".345678" rounds up to 346 ms, one millisecond after the ".345000" reading.
        QVERIFY(micro.downloadedAt && *micro.downloadedAt == item.downloadedAt->addMSecs(1));

        // The written form has the fixed member order and reads back to the same text.
        const Json written = item.toJson();
        // Collects member names in the order the written object's iterator yields them, so the
        // list comparison below checks order as well as membership.
        std::vector<std::string> keys;
        for (auto it = written.begin(); it != written.end(); ++it)
            keys.push_back(it.key());
        QVERIFY(keys == (std::vector<std::string>{"videoId", "subject", "title", "filename", "durationSeconds", "status",
                                                  "progress", "downloadedBytes", "totalBytes", "localEncPath",
                                                  "downloadedAt"}));
        // Comparing the dumped text also checks number and timestamp formatting. For example, 0.5
        // must stay 0.5, and the timestamp must be written back with its ".345000" fraction.
        QCOMPARE(QString::fromStdString(written.dump()), QString::fromStdString(source.dump()));

        // A default-constructed item writes a null timestamp, progress as the real "0.0" rather
        // than the integer 0, and status "queued". The defaults a read record falls back to are
        // different: completed and 1.0.
        DownloadItem fresh;
        QVERIFY(fresh.toJson()["downloadedAt"].is_null());
        QCOMPARE(QString::fromStdString(fresh.toJson()["progress"].dump()), QStringLiteral("0.0"));
        QVERIFY(fresh.toJson()["status"] == "queued");
    }

    void readsIndexDefaults_data()
    {
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("status");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("hasTimestamp");

        // With every member missing, the read falls back to completed, progress 1.0 and no
        // timestamp, and it does not throw.
        QTest::newRow("empty object") << Json::object() << "completed" << 1.0 << false;
        QTest::newRow("unknown status name") << with(fullRecord(), "status", "finished") << "completed" << 0.5 << true;
        QTest::newRow("status not text") << with(fullRecord(), "status", 3) << "completed" << 0.5 << true;
        QTest::newRow("status null") << with(fullRecord(), "status", nullptr) << "completed" << 0.5 << true;
        // Only the bare lowercase name reads as a status. The prefixed text that
        // downloadStatusText gives falls back to completed like any other unknown name.
        QTest::newRow("status with prefix is unknown")
            << with(fullRecord(), "status", "DownloadStatus.failed") << "completed" << 0.5 << true;
        QTest::newRow("status and progress missing")
            << with(with(fullRecord(), "status", absent), "progress", absent) << "completed" << 1.0 << true;
        QTest::newRow("every status reads by name") << with(fullRecord(), "status", "idle") << "idle" << 0.5 << true;
        // An integer progress is accepted and read as 1.0, whereas text progress is refused in the
        // table below.
        QTest::newRow("integer progress") << with(fullRecord(), "progress", 1) << "paused" << 1.0 << true;
        // A timestamp that does not parse leaves downloadedAt empty instead of throwing.
        QTest::newRow("timestamp that does not parse") << with(fullRecord(), "downloadedAt", "yesterday") << "paused"
                                                       << 0.5 << false;
        // A trailing zone designator still parses.
        QTest::newRow("timestamp with zone") << with(fullRecord(), "downloadedAt", "2024-05-01T13:45:12Z") << "paused"
                                             << 0.5 << true;
    }
    void readsIndexDefaults()
    {
        QFETCH(Json, json);
        QFETCH(QString, status);
        QFETCH(double, progress);
        QFETCH(bool, hasTimestamp);
        const DownloadItem item = DownloadItem::fromJson(json);
        // Compares through statusName so each row can give its expected status as plain text.
        QCOMPARE(item.statusName(), status);
        QCOMPARE(item.progress, progress);
        QCOMPARE(item.downloadedAt.has_value(), hasTimestamp);
    }

    // These members must have the right JSON type, or the read throws. Unlike status, they have no
    // fallback. A real 60.0 is refused as a duration even though integer progress is accepted.
    void refusesMembersOfTheWrongType_data()
    {
        QTest::addColumn<Json>("json");
        QTest::newRow("real duration") << with(fullRecord(), "durationSeconds", 60.0);
        QTest::newRow("text duration") << with(fullRecord(), "durationSeconds", "60");
        QTest::newRow("real byte count") << with(fullRecord(), "downloadedBytes", 10.5);
        QTest::newRow("numeric videoId") << with(fullRecord(), "videoId", 7);
        QTest::newRow("text progress") << with(fullRecord(), "progress", "0.5");
        QTest::newRow("numeric timestamp") << with(fullRecord(), "downloadedAt", 1714571112);
        QTest::newRow("list path") << with(fullRecord(), "localEncPath", Json::array());
        // A root that is not an object throws as well.
        QTest::newRow("not an object") << Json::array({1, 2});
    }
    void refusesMembersOfTheWrongType()
    {
        QFETCH(Json, json);
        // Any exception derived from std::exception satisfies the check.
        QVERIFY_THROWS_EXCEPTION(std::exception, DownloadItem::fromJson(json));
    }

    // The index stores each status under its name with a small first letter; the enum's keys begin
    // with a capital for QML. Every status reads back as itself, and a capitalised name is no status.
    void statusNamesRoundTrip_data()
    {
        QTest::addColumn<DownloadStatus>("status");
        QTest::addColumn<QString>("name");
        QTest::newRow("idle") << DownloadStatus::Idle << "idle";
        QTest::newRow("queued") << DownloadStatus::Queued << "queued";
        QTest::newRow("downloading") << DownloadStatus::Downloading << "downloading";
        QTest::newRow("completed") << DownloadStatus::Completed << "completed";
        QTest::newRow("paused") << DownloadStatus::Paused << "paused";
        QTest::newRow("failed") << DownloadStatus::Failed << "failed";
    }
    void statusNamesRoundTrip()
    {
        QFETCH(DownloadStatus, status);
        QFETCH(QString, name);
        QCOMPARE(downloadStatusName(status), name);
        QCOMPARE(downloadStatusFromName(name), std::optional<DownloadStatus>(status));
        QString capitalised = name;
        // Capitalising the first letter, for example "paused" to "Paused", must yield no status.
        capitalised[0] = capitalised[0].toUpper();
        QVERIFY(!downloadStatusFromName(capitalised));
        // toStd turns the QString name into the std::string that Json holds.
        const DownloadItem item = DownloadItem::fromJson(with(fullRecord(), "status", toStd(name)));
        QCOMPARE(item.status, status);
        // Writing the item gives back the same lowercase name that was read.
        QCOMPARE(item.toJson()["status"].get<std::string>(), toStd(name));
    }

    void statusTexts()
    {
        // The display text carries a "DownloadStatus." prefix, while downloadStatusName gives the
        // bare name.
        QCOMPARE(downloadStatusText(DownloadStatus::Completed), QStringLiteral("DownloadStatus.completed"));
        QCOMPARE(downloadStatusName(DownloadStatus::Downloading), QStringLiteral("downloading"));
        // An empty name is no status.
        QVERIFY(!downloadStatusFromName(QString()));
        QVERIFY(!downloadStatusFromName(QStringLiteral("Completed")));
    }

    // The rows use MB as 1048576 bytes with one decimal. The total is used when it is non-zero;
    // otherwise the downloaded byte count is shown.
    void sizeFormatted_data()
    {
        QTest::addColumn<qint64>("totalBytes");
        QTest::addColumn<qint64>("downloadedBytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << qint64(0) << "0.0 MB";
        QTest::newRow("one MiB") << qint64(1048576) << qint64(0) << "1.0 MB";
        QTest::newRow("no total: downloaded bytes") << qint64(0) << qint64(52428800) << "50.0 MB";
        QTest::newRow("total wins") << qint64(10485760) << qint64(5242880) << "10.0 MB";
        // 1572864 + 52429 = 1625293 bytes, and 1625293 / 1048576 ≈ 1.55000, which rounds up to
        // "1.6 MB".
        QTest::newRow("rounds to one decimal") << qint64(1572864 + 52429) << qint64(0) << "1.6 MB";
    }
    void sizeFormatted()
    {
        QFETCH(qint64, totalBytes);
        QFETCH(qint64, downloadedBytes);
        QFETCH(QString, text);
        DownloadItem item;
        item.totalBytes = totalBytes;
        item.downloadedBytes = downloadedBytes;
        QCOMPARE(item.sizeFormatted(), text);
    }

    // Speed is bytes per second, with KB as 1024 bytes. Up to 1024 KB/s it is shown as whole KB;
    // above that, as MB with one decimal. An elapsed time under 500 ms gives no sample.
    void speedText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text"); // empty: no sample
        // 3145728 bytes in 1.5 s is 2097152 B/s, or 2048 KB/s. That is above 1024, so it shows as
        // 2.0 MB/s.
        QTest::newRow("3 MiB in 1.5 s") << qint64(3 * 1048576) << qint64(1500) << "2.0 MB/s";
        // 307200 bytes in 0.6 s is 512000 B/s, which is 500 KB/s.
        QTest::newRow("300 KiB in 0.6 s") << qint64(300 * 1024) << qint64(600) << "500 KB/s";
        QTest::newRow("exactly 1024 KB/s stays in KB") << qint64(1048576) << qint64(1000) << "1024 KB/s";
        // 1049600 B/s is 1025 KB/s, so it switches to MB: 1049600 / 1048576 ≈ 1.001, shown as "1.0
        // MB/s".
        QTest::newRow("just above 1024 KB/s") << qint64(1048576 + 1024) << qint64(1000) << "1.0 MB/s";
        // 10840 B/s is about 10.59 KB/s, which rounds to 11.
        QTest::newRow("rounds to whole KB") << qint64(1024 * 10 + 600) << qint64(1000) << "11 KB/s";
        QTest::newRow("499 ms is no sample") << qint64(1048576) << qint64(499) << "";
        // 524288 bytes in 0.5 s is 1048576 B/s, exactly 1024 KB/s, so it stays in KB.
        QTest::newRow("500 ms is a sample") << qint64(512 * 1024) << qint64(500) << "1024 KB/s";
        // Zero new bytes over a long enough interval is still a sample, shown as "0 KB/s".
        QTest::newRow("nothing new") << qint64(0) << qint64(800) << "0 KB/s";
    }
    void speedText()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        const std::optional<QString> speed = DownloadManager::formatSpeed(bytes, elapsedMs);
        QCOMPARE(speed.value_or(QString()), text);
        // Ties the optional to the expected text: there must be no value exactly when the row
        // expects empty text.
        QCOMPARE(speed.has_value(), !text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DownloadRecordsTest)
#include "test_download_records.moc"
