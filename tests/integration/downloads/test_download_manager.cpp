// The download manager with real transfers over loopback, real files under a documents folder of the
// test's own and the real encrypted index.

#include "download_test_env.h"

#include "support/log_capture.h"

#include "models/video_item.h"
#include "services/api_service_download.h"
#include "services/download_manager.h"
#include "velcarion_app.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Exercises the process-wide DownloadManager through its public calls against a scripted loopback
// server, a per-test storage folder and the encrypted index kept under indexName, then checks
// statuses, files on disk, Range headers, log lines and what the index holds afterward. Every slot
// starts from init(), which resets the manager and wipes the folder, the server's scripts and
// requests, and the index, so no state leaks between slots. Index contents are seeded before
// manager().init() or startDownload runs, since those read the index. Data-driven slots pair a
// _data function that defines rows with a body that fetches them.
const QString indexName = QStringLiteral("offline_download_index");

// Every slot shares this one instance, which is why init() must reset it before each test.
DownloadManager &manager() { return DownloadManager::instance(); }

// Builds a lecture whose file the manager names moduleKey_id, so lecture("m1", "p", "/v/p") lands
// at lecturePath("m1_p") and fetches "/v/p" from the test server; the title becomes "Lecture "
// plus the id, which one test checks as "Lecture 1".
VideoItem lecture(const QString &moduleKey, const QString &id, const QString &downloadUrl)
{
    return VideoItem(id, QStringLiteral("Lecture ") + id, id + QStringLiteral(".mp4"), 600, downloadUrl, QString(),
                     moduleKey);
}

// A missing index comes back as a null Json, not an empty array, so a check against Json::array()
// proves the manager actually wrote an empty list.
Json readIndex()
{
    const std::optional<QString> text = DownloadTestEnv::wait(SecureStorageService::read(indexName));
    return text ? Json::parse(text->toStdString()) : Json();
}

// Waits for the write to finish so that a following manager().init() is sure to read this list.
void writeIndex(const Json &list) { DownloadTestEnv::wait(SecureStorageService::write(indexName, toQ(list.dump()))); }

// Returns the first element whose subject and videoId both match, or a null Json when none does;
// the checks for dropped entries rely on that null. The value() defaults let elements that lack
// these fields be skipped rather than matched.
Json indexed(const Json &index, const QString &subject, const QString &videoId)
{
    for (const Json &element : index) {
        if (element.value("subject", "") == toStd(subject) && element.value("videoId", "") == toStd(videoId))
            return element;
    }
    return Json();
}

// Idle doubles as the answer for a lecture with no item, so this helper cannot tell an absent item
// from an idle one; the tests use getItem for absence.
DownloadStatus statusOf(const QString &subject, const QString &videoId)
{
    const auto item = manager().getItem(subject, videoId);
    return item ? item->status : DownloadStatus::Idle;
}

} // namespace

// One QTest object whose private slots run in order, each preceded by init().
class DownloadManagerTest : public QObject {
    Q_OBJECT

private:
    // Created once for the whole run and shared by every slot; slots flip documentsAvailable and
    // script its server.
    DownloadTestEnv *env = nullptr;

    // Builds one index element with the fields the manager reads back, describing by default a
    // completed 200000-byte lecture with progress 1.0; tests change status, erase fields or edit
    // values to see how init treats them. The totalBytes of 200000 is what the size totals add up,
    // whatever size the file on disk has.
    Json record(const QString &subject, const QString &videoId, const QString &path, const char *status = "completed")
    {
        return Json{{"videoId", toStd(videoId)},  {"subject", toStd(subject)},   {"title", "T"},
                    {"filename", "f.mp4"},        {"durationSeconds", 60},       {"status", status},
                    {"progress", 1.0},            {"downloadedBytes", 200000},   {"totalBytes", 200000},
                    {"localEncPath", toStd(path)}, {"downloadedAt", "2024-05-01T13:45:12.345678"}};
    }

private slots:
    void initTestCase() { env = new DownloadTestEnv(); }
    void cleanupTestCase() { delete env; }

    // The order matters: the manager is reset first so no transfer or table from the previous slot
    // survives, and only then are the folder, the scripts, the recorded requests and the index
    // removed. The receive timeout goes back to 0 because the stall row sets it to 1500.
    void init()
    {
        manager().resetForTesting();
        env->documentsAvailable = true;
        QDir(env->storagePath()).removeRecursively();
        env->server.clearScripts();
        env->server.clearRequests();
        DownloadTestEnv::wait(SecureStorageService::remove(indexName));
        download_transfer::setReceiveTimeoutMsForTesting(0);
    }

    // Seeds six index elements that cover a duplicate key, an unknown status, a missing status, a
    // missing file and a running transfer, then checks which items init keeps and with what state.
    void initReadsTheIndexAndKeepsOnlyFilesThatExist()
    {
        QDir().mkpath(env->storagePath());
        // Files exist for a, b and d only; d's file holds just 1000 bytes although its record says
        // 200000.
        DownloadTestEnv::writeFile(env->lecturePath("m1_a"), QByteArray(200000, 'a'));
        DownloadTestEnv::writeFile(env->lecturePath("m1_b"), QByteArray(200000, 'b'));
        DownloadTestEnv::writeFile(env->lecturePath("m1_d"), QByteArray(1000, 'd'));

        // An unrecognised status with no progress field reads back as Completed with progress 1.0.
        Json unknownStatus = record("m1", "b", env->lecturePath("m1_b"), "finished");
        unknownStatus.erase("progress");
        // With the status field missing entirely, the item also reads back as Completed.
        Json missingStatus = record("m1", "d", env->lecturePath("m1_d"));
        missingStatus.erase("status");
        // Same key as the first element; coming later in the list, its paused state and progress
        // of 0.5 win.
        Json replaced = record("m1", "a", env->lecturePath("m1_a"), "paused");
        replaced["progress"] = 0.5;
        // No file is ever written for "gone", so init drops that element.
        writeIndex(Json::array({record("m1", "a", env->lecturePath("m1_a")), unknownStatus,
                                record("m1", "gone", env->lecturePath("m1_gone")), missingStatus,
                                record("m2", "run", env->lecturePath("m2_run"), "downloading"), replaced}));
        // The running item's file exists only now: it was read back as downloading from the index.
        DownloadTestEnv::writeFile(env->lecturePath("m2_run"), QByteArray(50, 'r'));

        // init is expected to emit changed exactly once for the whole load, not once per element.
        QSignalSpy changed(&manager(), &DownloadManager::changed);
        DownloadTestEnv::wait(manager().init());
        QVERIFY(manager().isInitialized());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(manager().storageDirectory(), env->storagePath());

        const QList<DownloadItem> items = manager().items();
        QStringList keys;
        for (const DownloadItem &item : items)
            keys << item.key();
        // The duplicate m1_a collapses to one item, and the missing-file entry is absent.
        QCOMPARE(keys, (QStringList{"m1_a", "m1_b", "m1_d", "m2_run"}));
        QCOMPARE(statusOf("m1", "a"), DownloadStatus::Paused); // the later element replaced the earlier
        QCOMPARE(manager().getItem("m1", "a")->progress, 0.5);
        QCOMPARE(statusOf("m1", "b"), DownloadStatus::Completed);
        QCOMPARE(manager().getItem("m1", "b")->progress, 1.0);
        QCOMPARE(statusOf("m1", "d"), DownloadStatus::Completed);
        QVERIFY(!manager().getItem("m1", "gone"));

        // No transfer survives a restart: an item read back as downloading waits for Resume.
        QCOMPARE(statusOf("m2", "run"), DownloadStatus::Paused);
        QVERIFY(!manager().isTransferRunning("m2", "run"));

        // Totals count completed items only, by totalBytes.
        QCOMPARE(manager().completedDownloads().size(), 2);
        // 400000 is b plus d at 200000 each, taken from totalBytes even though d's file holds only
        // 1000 bytes; a and m2_run are paused and do not count.
        QCOMPARE(manager().totalDownloadedSizeBytes(), qint64(400000));

        // The dropped element leaves the index at its next write.
        DownloadTestEnv::wait(manager().deleteDownload("m1", "d"));
        // The delete removes the lecture's file as well as its item.
        QVERIFY(!QFileInfo::exists(env->lecturePath("m1_d")));
        const Json index = readIndex();
        // Three elements remain, a, b and m2_run: the duplicate a was written once, and neither
        // gone nor d was written back.
        QCOMPARE(index.size(), size_t(3));
        QVERIFY(indexed(index, "m1", "gone").is_null());
        QVERIFY(indexed(index, "m1", "d").is_null());
    }

    // A damaged index costs only its damaged entries; each drop is logged, and the lectures whose
    // entries were dropped (their whole files still in the folder) download again from zero.
    void aDamagedIndexDropsOnlyTheDamagedEntries_data()
    {
        // Each row names a kind of damage, the ids init should keep and drop, and a log line that
        // must appear exactly once.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QString>("logged");
        // Elements are counted from 1, so element 2 of 4 is b. Damage to a field's type logs "type
        // error", while unreadable text logs only the prefix, which is checked as given.
        QTest::newRow("wrong type in the middle") << "wrongType" << QStringList{"a", "c", "d"} << QStringList{"b"}
                                                  << "Dropped download index element 2 of 4: type error";
        QTest::newRow("not a record in the middle") << "notRecord" << QStringList{"a", "c", "d"} << QStringList{"b"}
                                                    << "Dropped download index element 2 of 4: type error";
        QTest::newRow("garbage in the middle") << "garbageElement" << QStringList{"a", "c", "d"} << QStringList{"b"}
                                               << "Dropped download index element 2 of 4: ";
        QTest::newRow("open brace in the middle") << "openBrace" << QStringList{"a", "c", "d"} << QStringList{"b"}
                                                  << "Dropped download index element 2 of 4: ";
        QTest::newRow("open quote in the middle") << "openQuote" << QStringList{"a", "c", "d"} << QStringList{"b"}
                                                  << "Dropped download index element 2 of 4: ";
        // Text cut inside c's record keeps what was parsed before it; c and d are both lost.
        QTest::newRow("cut short inside a record") << "cut" << QStringList{"a", "b"} << QStringList{"c", "d"}
                                                   << "Error reading download index: the index is cut short";
        // When the whole index cannot be read as a list, every entry is lost and a single error
        // line is logged.
        QTest::newRow("garbage") << "garbage" << QStringList{} << QStringList{"a", "b", "c", "d"}
                                 << "Error reading download index: the index is not a list but unreadable text";
        QTest::newRow("not a list") << "object" << QStringList{} << QStringList{"a", "b", "c", "d"}
                                    << "Error reading download index: the index is not a list but object";
    }
    // Writes four complete lectures with matching records, damages the index text as the row says,
    // runs init, then restarts each dropped lecture.
    void aDamagedIndexDropsOnlyTheDamagedEntries()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, dropped);
        QFETCH(QString, logged);
        const qint64 length = 200000;
        QDir().mkpath(env->storagePath());
        Json records = Json::array();
        // Every lecture's file is already complete on disk, and the server can answer Range
        // requests for it.
        for (const QString id : {"a", "b", "c", "d"}) {
            DownloadTestEnv::writeFile(env->lecturePath("m1_" + id), DownloadTestEnv::pattern(0, length));
            records.push_back(record("m1", id, env->lecturePath("m1_" + id)));
            env->server.on("GET", "/v/" + id, ScriptedAnswer::generated(length).withRanges());
        }
        std::string text;
        // Type damage edits the JSON itself before it is serialized.
        if (damage == QLatin1String("wrongType") || damage == QLatin1String("notRecord")) {
            if (damage == QLatin1String("wrongType"))
                records[1]["durationSeconds"] = 12.5; // a real number is refused
            else
                records[1] = Json("m1_b");
            text = records.dump();
        } else if (damage == QLatin1String("garbageElement") || damage == QLatin1String("openBrace")
                   || damage == QLatin1String("openQuote")) {
            // b holds the exact serialized form of b's record; that substring is replaced inside
            // the whole dump with a broken fragment chosen by the row.
            const std::string b = records[1].dump();
            const char *broken = damage == QLatin1String("garbageElement") ? "{\"videoId\": \x01 broken}"
                               : damage == QLatin1String("openBrace")      ? "{"
                                                                           : "\"m1_b";
            text = records.dump();
            // Relies on the dumped array containing each element in the same form as the element
            // dumped on its own.
            text.replace(text.find(b), b.size(), broken);
        } else if (damage == QLatin1String("cut")) {
            text = records.dump();
            // Cuts the text 10 characters after the start of c's path string, so it ends inside
            // c's record.
            text.resize(text.find(toStd(env->lecturePath("m1_c"))) + 10);
        } else if (damage == QLatin1String("garbage")) {
            text = "\x7f\x01 not an index at all";
        } else {
            // A valid JSON object wrapping the list under "items", which init must refuse because
            // it is not a list.
            text = Json{{"items", records}}.dump();
        }
        // Written raw through SecureStorageService rather than writeIndex, because the text may
        // not be JSON at all.
        DownloadTestEnv::wait(SecureStorageService::write(indexName, QString::fromStdString(text)));

        // Collects everything logged while init runs, for the exactly-once count below.
        LogCapture log;
        DownloadTestEnv::wait(manager().init());
        QVERIFY(manager().isInitialized());
        QStringList keys;
        for (const DownloadItem &item : manager().items())
            keys << item.videoId;
        QCOMPARE(keys, kept);
        QCOMPARE(log.all().count(logged), 1);
        // Losing an entry leaves its file on disk; init does not delete files it has no entry for.
        for (const QString &id : dropped)
            QVERIFY(QFileInfo::exists(env->lecturePath("m1_" + id)));

        // With no entry, the restart must send no Range header even though the whole file is
        // already there; the content check shows the rewritten file is complete.
        for (const QString &id : dropped) {
            DownloadTestEnv::wait(manager().startDownload(lecture("m1", id, "/v/" + id)));
            QCOMPARE(env->server.lastRequest().headers.value("range"), QByteArray());
            QCOMPARE(statusOf("m1", id), DownloadStatus::Completed);
            QVERIFY(DownloadTestEnv::readFile(env->lecturePath("m1_" + id)) == DownloadTestEnv::pattern(0, length));
        }
    }

    // Index entries and lecture keys that point outside the storage folder must neither be written
    // through nor deleted.
    void refusesFilesOutsideTheFolder()
    {
        // An index entry pointing elsewhere: a failed item, its file neither opened for writing nor deleted.
        const QString outside = env->dir.filePath("precious.txt");
        // The file that every step below must leave untouched.
        DownloadTestEnv::writeFile(outside, "keep me");
        // Resolves to the same file as outside, through the folder's parents.
        const QString sneaky = env->storagePath() + "/../../precious.txt";
        // One entry points straight at the outside file, the other reaches it through "..".
        writeIndex(Json::array({record("m1", "x", outside), record("m1", "y", sneaky)}));

        // Each ignoreMessage both hides its warning and makes the test fail if that warning never
        // appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing index entry m1_x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing index entry m1_y"));
        DownloadTestEnv::wait(manager().init());
        // Unlike entries whose file is missing, entries for an existing outside file stay as
        // Failed rows.
        QCOMPARE(statusOf("m1", "x"), DownloadStatus::Failed);
        QCOMPARE(statusOf("m1", "y"), DownloadStatus::Failed);
        QVERIFY(!manager().isDownloaded("m1", "x"));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to delete"));
        // Deleting or cancelling refuses to touch the outside file but still removes the item.
        DownloadTestEnv::wait(manager().deleteDownload("m1", "x"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing to delete"));
        DownloadTestEnv::wait(manager().cancelDownload("m1", "y"));
        QVERIFY(!manager().getItem("m1", "x"));
        QVERIFY(!manager().getItem("m1", "y"));
        QCOMPARE(DownloadTestEnv::readFile(outside), QByteArray("keep me"));

        // Any request would get this answer, so requestCount() staying at 0 shows that nothing was
        // fetched.
        env->server.setDefault(ScriptedAnswer::generated(300000));
        // A link planted in the folder under a lecture's file name is not followed.
        QVERIFY(QFile::link(outside, env->lecturePath("m1_l")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing lecture key m1_l"));
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "l", "/f")));
        QCOMPARE(statusOf("m1", "l"), DownloadStatus::Failed);
        QCOMPARE(env->server.requestCount(), 0);
        QCOMPARE(DownloadTestEnv::readFile(outside), QByteArray("keep me"));
        // Deleting the lecture removes the link, never what it points to.
        DownloadTestEnv::wait(manager().deleteDownload("m1", "l"));
        // The link itself is gone after the delete, while the file it pointed to still reads "keep
        // me".
        QVERIFY(!QFileInfo(env->lecturePath("m1_l")).isSymLink());
        QCOMPARE(DownloadTestEnv::readFile(outside), QByteArray("keep me"));

        // A lecture key that carries a path separator never reaches the server or the disk.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing lecture key"));
        // The id carries "../", which makes the lecture key contain separators.
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "../../precious", "/f")));
        QCOMPARE(statusOf("m1", "../../precious"), DownloadStatus::Failed);
        QCOMPARE(env->server.requestCount(), 0);
        QCOMPARE(DownloadTestEnv::readFile(outside), QByteArray("keep me"));
        // No .enc file may appear beside the outside file either.
        QVERIFY(!QFileInfo::exists(env->dir.filePath("precious.enc")));
        // Sets the default back to a JSON 404, so later slots do not get the 300000-byte default.
        env->server.setDefault(ScriptedAnswer::jsonText(404, R"({"success":false,"error":"Not found"})"));
    }

    // Each row gives the path of an entry whose file does not exist, in a different form.
    void initDropsEntriesWhoseFileIsGone_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for the test's folder
        QTest::newRow("in the folder") << "@/Documents/secure_videos/m1_g.enc";
        QTest::newRow("empty path") << "";
        QTest::newRow("outside the folder") << "@/elsewhere/m1_g.enc";
        QTest::newRow("through the folder's parents") << "@/Documents/secure_videos/../../m1_g.enc";
        QTest::newRow("relative") << "m1_g.enc";
    }
    void initDropsEntriesWhoseFileIsGone()
    {
        QFETCH(QString, path);
        // Expands the placeholder into the test's own folder.
        path.replace(QLatin1Char('@'), env->dir.path());
        QDir().mkpath(env->storagePath());
        // A lecture with a real file, kept as the control entry.
        DownloadTestEnv::writeFile(env->lecturePath("m1_k"), QByteArray(200000, 'k'));
        writeIndex(Json::array({record("m1", "g", path), record("m1", "k", env->lecturePath("m1_k"))}));

        // No warning, no failed row: the entry is gone with its file.
        QTest::failOnWarning(QRegularExpression("Refusing"));
        DownloadTestEnv::wait(manager().init());
        QVERIFY(!manager().getItem("m1", "g"));
        QCOMPARE(manager().items().size(), 1);
        DownloadTestEnv::wait(manager().deleteDownload("m1", "k"));
        // Deleting k leaves an empty list, which shows the g entry was not written back either.
        QVERIFY(readIndex() == Json::array());
    }

    void completesOnlyAboveTheErrorPageSize_data()
    {
        // A body of exactly 102400 bytes fails and one byte more completes, so the limit is
        // exclusive.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("completed");
        QTest::newRow("102400 bytes fail") << 102400 << false;
        QTest::newRow("102401 bytes complete") << 102401 << true;
    }
    void completesOnlyAboveTheErrorPageSize()
    {
        QFETCH(int, length);
        QFETCH(bool, completed);
        env->server.on("GET", "/v/1", ScriptedAnswer::generated(length).withRanges());

        // One millisecond earlier, so a completion timestamp equal to the current time still
        // passes the >= check.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        // The completion debug line is required only when the download is expected to succeed.
        if (completed)
            QTest::ignoreMessage(QtDebugMsg, "[DownloadManager] Download complete for m1_1");
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "1", "/v/1")));

        const auto item = manager().getItem("m1", "1");
        QVERIFY(item);
        QCOMPARE(item->status, completed ? DownloadStatus::Completed : DownloadStatus::Failed);
        // A failed short download leaves no file behind, yet its byte counts below are still
        // recorded.
        QCOMPARE(QFileInfo::exists(env->lecturePath("m1_1")), completed);
        QCOMPARE(item->downloadedBytes, qint64(length));
        QCOMPARE(item->totalBytes, qint64(length));
        QCOMPARE(item->localEncPath, env->lecturePath("m1_1"));
        QCOMPARE(item->title, QStringLiteral("Lecture 1"));
        QCOMPARE(manager().isDownloaded("m1", "1"), completed);
        if (completed) {
            QCOMPARE(item->progress, 1.0);
            QVERIFY(item->speedText.isEmpty());
            QVERIFY(item->downloadedAt && *item->downloadedAt >= before);
        }
        // The index records the final status as text, "completed" or "failed".
        QCOMPARE(indexed(readIndex(), "m1", "1").value("status", ""), completed ? "completed" : "failed");

        // A second start of a completed lecture logs and changes nothing.
        if (completed) {
            // Nothing may emit changed, and the server must still have seen only the first
            // request.
            QSignalSpy changed(&manager(), &DownloadManager::changed);
            QTest::ignoreMessage(QtDebugMsg, "[DownloadManager] Video m1_1 is already downloaded.");
            DownloadTestEnv::wait(manager().startDownload(lecture("m1", "1", "/v/1")));
            QCOMPARE(changed.count(), 0);
            QCOMPARE(env->server.requestCount(), 1);
        }
    }

    void pauseThenResumeGivesTheWholeFile()
    {
        const qint64 length = 4000000;
        // The body arrives in parts, so the transfer is still running when the test pauses it.
        env->server.on("GET", "/v/p", ScriptedAnswer::generated(length).withRanges().withParts(65536, 15));
        const VideoItem video = lecture("m1", "p", "/v/p");
        const QString path = env->lecturePath("m1_p");

        // The Task is kept and awaited later; starting does not wait for the transfer to end.
        Task<void> running = manager().startDownload(video);
        // The start first awaits init, which answers in a later turn of the event loop.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return statusOf("m1", "p") == DownloadStatus::Downloading; }));
        QVERIFY(manager().isTransferRunning("m1", "p"));
        // Waits until at least 600000 bytes are on disk, so the pause lands in the middle.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(path).size() >= 600000; }));

        // The pause changes the status and clears speedText at once, before the transfer itself
        // has stopped.
        manager().pauseDownload("m1", "p");
        QCOMPARE(statusOf("m1", "p"), DownloadStatus::Paused);
        QVERIFY(manager().getItem("m1", "p")->speedText.isEmpty());
        // In the index since the answer's head, with what a resume after a crash needs; the pause
        // itself does not write it, the transfer's end does.
        QCOMPARE(indexed(readIndex(), "m1", "p").value("status", ""), "downloading");
        // totalBytes is already in the index, taken from the answer's head.
        QCOMPARE(indexed(readIndex(), "m1", "p").value("totalBytes", 0), length);
        // Only after the transfer ends does the index move from downloading to paused.
        DownloadTestEnv::wait(std::move(running));
        QCOMPARE(statusOf("m1", "p"), DownloadStatus::Paused);
        QCOMPARE(indexed(readIndex(), "m1", "p").value("status", ""), "paused");
        QVERIFY(!manager().isTransferRunning("m1", "p"));

        // What is kept must be a strict prefix of the body, byte for byte.
        const qint64 kept = QFileInfo(path).size();
        QVERIFY(kept > 0 && kept < length);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, kept));

        // The new answer has no parts, so the resume runs straight through.
        env->server.on("GET", "/v/p", ScriptedAnswer::generated(length).withRanges());
        DownloadTestEnv::wait(manager().startDownload(video));
        // The resume asks for the rest, starting exactly at the number of bytes on disk.
        QCOMPARE(env->server.lastRequest().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
        QCOMPARE(statusOf("m1", "p"), DownloadStatus::Completed);
        QCOMPARE(manager().getItem("m1", "p")->downloadedBytes, length);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, length));
    }

    // The root hands out the process's manager; when the root goes, the transfers it ran end, paused,
    // their bytes kept for a resume.
    void disposingTheRootEndsRunningTransfers()
    {
        env->server.on("GET", "/v/r", ScriptedAnswer::generated(4000000).withRanges().withParts(65536, 15));
        // The root is created and destroyed inside the test, and it hands out the same singleton.
        auto *root = new VelcarionApp(nullptr);
        QCOMPARE(root->downloadManager(), &manager());
        Task<void> running = manager().startDownload(lecture("m1", "r", "/v/r"));
        // Waits until at least 200000 bytes are on disk, so the transfer is running when the root
        // goes.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(env->lecturePath("m1_r")).size() >= 200000; }));
        // The status is already Paused right after the delete, before the transfer's Task has
        // finished.
        delete root;
        QCOMPARE(statusOf("m1", "r"), DownloadStatus::Paused);
        // Awaiting the Task afterward leaves the status Paused and nothing running.
        DownloadTestEnv::wait(std::move(running));
        QVERIFY(!manager().isTransferRunning("m1", "r"));
        QCOMPARE(statusOf("m1", "r"), DownloadStatus::Paused);
        const qint64 kept = QFileInfo(env->lecturePath("m1_r")).size();
        QVERIFY(kept > 0 && kept < 4000000);
    }

    // A quit while transfers run: the paused states reach the index before the root is gone, and a
    // new start of the program shows them paused with their bytes, ready to resume.
    void aQuitDuringTransfersComesBackPaused()
    {
        const qint64 length = 3000000;
        for (const QString id : {"q1", "q2"}) {
            // Each lecture gets its own validator and stalls after 1000000 bytes, so both
            // transfers stay open until the quit.
            env->server.on("GET", "/v/" + id,
                           ScriptedAnswer::generated(length).withRanges().withValidators("\"" + id.toLatin1() + "\"").stallAfterBytes(1000000));
        }
        auto *root = new VelcarionApp(nullptr);
        QCOMPARE(root->downloadManager(), &manager());
        Task<void> first = manager().startDownload(lecture("m1", "q1", "/v/q1"));
        Task<void> second = manager().startDownload(lecture("m1", "q2", "/v/q2"));
        // Waits until both items report at least 917504 bytes, below the stall point.
        QVERIFY(DownloadTestEnv::spinUntil([&] {
            const auto first = manager().getItem("m1", "q1");
            const auto second = manager().getItem("m1", "q2");
            return first && second && first->downloadedBytes >= 917504 && second->downloadedBytes >= 917504;
        }));
        // Deleting the root stands for the quit.
        delete root;
        // The byte counts at the moment of the quit, which the index must reproduce.
        const qint64 kept1 = manager().getItem("m1", "q1")->downloadedBytes;
        const qint64 kept2 = manager().getItem("m1", "q2")->downloadedBytes;

        // The process ends here: nothing runs for the old table any more.
        manager().resetForTesting();
        // The old Tasks are only drained here, after the reset, so whatever they do at their end
        // happens after the quit.
        DownloadTestEnv::wait(std::move(first));
        DownloadTestEnv::wait(std::move(second));
        // A fresh init reads only what reached the index before the quit: both lectures come back
        // Paused with their bytes and their total.
        DownloadTestEnv::wait(manager().init());
        QCOMPARE(statusOf("m1", "q1"), DownloadStatus::Paused);
        QCOMPARE(statusOf("m1", "q2"), DownloadStatus::Paused);
        QCOMPARE(manager().getItem("m1", "q1")->downloadedBytes, kept1);
        QCOMPARE(manager().getItem("m1", "q2")->downloadedBytes, kept2);
        QCOMPARE(manager().getItem("m1", "q1")->totalBytes, length);

        for (const QString id : {"q1", "q2"}) {
            // The same validators as before, without the stall; the resume asks for bytes starting
            // at the file's size on disk.
            env->server.on("GET", "/v/" + id, ScriptedAnswer::generated(length).withRanges().withValidators("\"" + id.toLatin1() + "\""));
            const qint64 onDisk = QFileInfo(env->lecturePath("m1_" + id)).size();
            DownloadTestEnv::wait(manager().startDownload(lecture("m1", id, "/v/" + id)));
            QCOMPARE(env->server.lastRequest().headers.value("range"), "bytes=" + QByteArray::number(onDisk) + "-");
            QCOMPARE(statusOf("m1", id), DownloadStatus::Completed);
            QVERIFY(DownloadTestEnv::readFile(env->lecturePath("m1_" + id)) == DownloadTestEnv::pattern(0, length));
        }
    }

    void faultsFailAndALaterStartResumes_data()
    {
        // kept is where each fault stops the body, or the size of the partial file the 404 and 500
        // rows begin with; logLine is the prefix of the debug line that must appear.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("kept");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("dropped connection") << "drop" << qint64(1500000) << "Download error for m1_f: ";
        QTest::newRow("stalled server") << "stall" << qint64(700000) << "Download error for m1_f: ";
        // 1 << 20 is 1048576 bytes, the file size limit imposed by FileSizeLimit.
        QTest::newRow("full disk") << "full" << qint64(1 << 20) << "Unexpected error: ";
        // A 404 logs an unexpected error with the status in the message, while a 500 logs a
        // download error.
        QTest::newRow("404") << "404" << qint64(300000) << "Unexpected error: Server returned HTTP 404 while downloading video payload";
        QTest::newRow("500") << "500" << qint64(300000) << "Download error for m1_f: ";
    }
    void faultsFailAndALaterStartResumes()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, kept);
        QFETCH(QString, logLine);
        const qint64 length = 3000000;
        const QString path = env->lecturePath("m1_f");
        const VideoItem video = lecture("m1", "f", "/v/f");

        // Here the transfer never starts: a partial file with its paused entry, whose progress is
        // 300000 / 3000000 = 0.1, meets an HTML error page.
        if (fault == QLatin1String("404") || fault == QLatin1String("500")) {
            // A partial file from an earlier attempt, with its paused entry, meets a refusing server.
            QDir().mkpath(env->storagePath());
            DownloadTestEnv::writeFile(path, DownloadTestEnv::pattern(0, kept));
            Json paused = record("m1", "f", path, "paused");
            paused["downloadedBytes"] = kept;
            paused["totalBytes"] = length;
            paused["progress"] = double(kept) / double(length);
            writeIndex(Json::array({paused}));
            env->server.on("GET", "/v/f", ScriptedAnswer::text(fault.toInt(), "<html>no</html>", "text/html"));
        } else {
            // drop and stall cut the body at kept; the full row uses a normal answer and is
            // limited by FileSizeLimit below.
            ScriptedAnswer answer = ScriptedAnswer::generated(length).withRanges();
            if (fault == QLatin1String("drop"))
                answer.dropAfterBytes(kept);
            else if (fault == QLatin1String("stall"))
                answer.stallAfterBytes(kept);
            env->server.on("GET", "/v/f", answer);
        }
        // Well above the gaps of a busy machine running tests side by side, far below the real 7200 s.
        download_transfer::setReceiveTimeoutMsForTesting(fault == QLatin1String("stall") ? 1500 : 0);

        // Anchored on the "[DownloadManager] " prefix, with the row's text escaped so it matches
        // literally.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[DownloadManager\\] " + QRegularExpression::escape(logLine)));
        {
            // The limit lives only inside this block, so it is lifted before the retry below.
            std::optional<FileSizeLimit> full;
            if (fault == QLatin1String("full"))
                full.emplace(kept);
            DownloadTestEnv::wait(manager().startDownload(video));
        }
        QCOMPARE(statusOf("m1", "f"), DownloadStatus::Failed);
        // On every fault the file keeps exactly the bytes received or seeded, neither truncated
        // nor deleted.
        QCOMPARE(QFileInfo(path).size(), kept);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, kept));
        // The failure reaches the index as "failed".
        QCOMPARE(indexed(readIndex(), "m1", "f").value("status", ""), "failed");
        QVERIFY(!manager().isTransferRunning("m1", "f"));

        // Back to 0, so the stall row's retry is not cut short by the 1500 ms timeout.
        download_transfer::setReceiveTimeoutMsForTesting(0);
        env->server.on("GET", "/v/f", ScriptedAnswer::generated(length).withRanges());
        DownloadTestEnv::wait(manager().startDownload(video));
        // The retry resumes from the bytes kept rather than starting from zero.
        QCOMPARE(env->server.lastRequest().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
        QCOMPARE(statusOf("m1", "f"), DownloadStatus::Completed);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, length));
    }

    // Bytes without an item carry no proof of the file they came from (after a sign-out, a lost
    // index): they are never appended to, the lecture is fetched from zero.
    void aFileLeftWithoutItemStartsFromZero_data()
    {
        // The leftover is equal to, shorter than, or longer than the 500000-byte body.
        QTest::addColumn<qint64>("leftBytes");
        QTest::newRow("the whole file") << qint64(500000);
        QTest::newRow("the head of another file") << qint64(200000);
        QTest::newRow("longer than the file") << qint64(700000);
    }
    void aFileLeftWithoutItemStartsFromZero()
    {
        QFETCH(qint64, leftBytes);
        const qint64 length = 500000;
        QDir().mkpath(env->storagePath());
        const QString path = env->lecturePath("m1_s");
        // The leftover is written starting from 7 rather than 0, so it differs from the body the
        // server sends, and any append would show in the final comparison.
        DownloadTestEnv::writeFile(path, DownloadTestEnv::pattern(7, leftBytes));
        env->server.on("GET", "/v/s", ScriptedAnswer::generated(length).withRanges());

        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "s", "/v/s")));
        // A single request with no Range header: the leftover bytes were ignored.
        QCOMPARE(env->server.requestCount(), 1);
        QCOMPARE(env->server.lastRequest().headers.value("range"), QByteArray());
        QCOMPARE(statusOf("m1", "s"), DownloadStatus::Completed);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, length));
    }

    void aSecondStartWhileRunningStartsNoSecondWriter()
    {
        const qint64 length = 2500000;
        // Sent in parts, so the second start arrives while the first transfer is still running.
        env->server.on("GET", "/v/c", ScriptedAnswer::generated(length).withRanges().withParts(65536, 10));
        const VideoItem video = lecture("m1", "c", "/v/c");

        Task<void> first = manager().startDownload(video);
        // Waits until the first transfer has reached the server before starting again.
        QVERIFY(env->server.waitForRequests(1));
        // The chapter download starts every lecture that is not completed, this running one too.
        QTest::ignoreMessage(QtDebugMsg, "[DownloadManager] Video m1_c is already downloading.");
        DownloadTestEnv::wait(manager().startDownload(video));
        // The second start returns with the lecture still Downloading and starts no second
        // transfer.
        QCOMPARE(statusOf("m1", "c"), DownloadStatus::Downloading);

        DownloadTestEnv::wait(std::move(first));
        // Only one request ever reached the server, and the file is whole.
        QCOMPARE(env->server.requestCount(), 1);
        QCOMPARE(statusOf("m1", "c"), DownloadStatus::Completed);
        QVERIFY(DownloadTestEnv::readFile(env->lecturePath("m1_c")) == DownloadTestEnv::pattern(0, length));
    }

    void aQuickResumeWaitsForTheCancelledTransfer()
    {
        const qint64 length = 3000000;
        // Sent in parts, so both pauses land while data is still flowing.
        env->server.on("GET", "/v/q", ScriptedAnswer::generated(length).withRanges().withParts(65536, 15));
        const VideoItem video = lecture("m1", "q", "/v/q");
        const QString path = env->lecturePath("m1_q");

        Task<void> first = manager().startDownload(video);
        // Waits until at least 300000 bytes are on disk.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(path).size() >= 300000; }));
        manager().pauseDownload("m1", "q");
        // The cancelled transfer has not reached its end yet: this start waits for it.
        Task<void> second = manager().startDownload(video);
        // The first Task ends here, while the second start is still waiting or already running.
        DownloadTestEnv::wait(std::move(first));

        // The old end left the new transfer's handle in place: a pause still reaches it.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return env->server.requestCount() == 2; }));
        // The second request asks for a range, so it resumes.
        QVERIFY(env->server.lastRequest().headers.value("range").startsWith("bytes="));
        QCOMPARE(statusOf("m1", "q"), DownloadStatus::Downloading);
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(path).size() >= 900000; }));
        // This pause reaches the second transfer, which shows the first one's end did not clear
        // its handle.
        manager().pauseDownload("m1", "q");
        QCOMPARE(statusOf("m1", "q"), DownloadStatus::Paused);
        DownloadTestEnv::wait(std::move(second));
        QCOMPARE(statusOf("m1", "q"), DownloadStatus::Paused);
        // The kept bytes are an exact prefix of the body.
        const qint64 kept = QFileInfo(path).size();
        QVERIFY(kept < length);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, kept));

        // A restart during a transfer deletes the file and fetches it again from the first byte.
        Task<void> third = manager().startDownload(video);
        // The third request is in flight when the restart comes.
        QVERIFY(env->server.waitForRequests(3));
        DownloadTestEnv::wait(manager().restartDownload(video));
        DownloadTestEnv::wait(std::move(third));
        // Four requests: the first start, the resume, the third start and the restart, which sends
        // no Range header.
        QCOMPARE(env->server.requestCount(), 4);
        QCOMPARE(env->server.lastRequest().headers.value("range"), QByteArray());
        QCOMPARE(statusOf("m1", "q"), DownloadStatus::Completed);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, length));
    }

    void aCancelAfterAWaitingStartWins()
    {
        // Resume then cancel in quick succession: the waiting start must not bring the lecture back.
        const qint64 length = 3000000;
        env->server.on("GET", "/v/w", ScriptedAnswer::generated(length).withRanges().withParts(65536, 15));
        const VideoItem video = lecture("m1", "w", "/v/w");
        const QString path = env->lecturePath("m1_w");

        Task<void> first = manager().startDownload(video);
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(path).size() >= 300000; }));
        manager().pauseDownload("m1", "w");
        // Starts while the paused transfer has not yet ended, so this start waits.
        Task<void> waiting = manager().startDownload(video);
        // The cancel comes while that start is still waiting.
        DownloadTestEnv::wait(manager().cancelDownload("m1", "w"));
        DownloadTestEnv::wait(std::move(first));
        DownloadTestEnv::wait(std::move(waiting));

        QVERIFY(!manager().getItem("m1", "w"));
        QVERIFY(!manager().isTransferRunning("m1", "w"));
        QVERIFY(!QFileInfo::exists(path));
        // Only the first request was ever made, so the waiting start gave up without contacting
        // the server.
        QCOMPARE(env->server.requestCount(), 1);
        // The index is written as an empty list, not left with the cancelled entry.
        QVERIFY(readIndex() == Json::array());
    }

    void cancelDuringATransferForgetsTheLecture()
    {
        const qint64 length = 3000000;
        env->server.on("GET", "/v/x", ScriptedAnswer::generated(length).withRanges().withParts(65536, 15));
        const QString path = env->lecturePath("m1_x");
        Task<void> running = manager().startDownload(lecture("m1", "x", "/v/x"));
        // Waits until the transfer has written something, so the cancel really interrupts it.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return QFileInfo(path).size() > 0; }));

        // The item and its file are gone as soon as the cancel finishes, before the transfer ends.
        DownloadTestEnv::wait(manager().cancelDownload("m1", "x"));
        QVERIFY(!manager().getItem("m1", "x"));
        QVERIFY(!QFileInfo::exists(path));
        // The transfer's end must not bring back the item or the file.
        DownloadTestEnv::wait(std::move(running));
        QVERIFY(!manager().getItem("m1", "x"));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(readIndex() == Json::array());
    }

    void speedUpdatesWithoutATotal()
    {
        // An earlier attempt left progress 0.25; the server sends no length, so progress keeps it.
        QDir().mkpath(env->storagePath());
        const QString path = env->lecturePath("m1_z");
        // Leftover bytes from a failed attempt; the answer has no ranges, so the final content
        // check shows they did not stay at the head of the file.
        DownloadTestEnv::writeFile(path, QByteArray(1000, 'z'));
        Json earlier = record("m1", "z", path, "failed");
        earlier["progress"] = 0.25;
        writeIndex(Json::array({earlier}));
        const qint64 length = 1200000;
        // Chunked with no length, sent in parts, so changed fires several times during the
        // transfer.
        env->server.on("GET", "/v/z", ScriptedAnswer::generated(length).withChunked(65536).withParts(65536, 40));

        QStringList speeds;
        QList<double> progress;
        // Records every non-empty speedText and every progress value seen while the item is
        // Downloading.
        QMetaObject::Connection watch = connect(&manager(), &DownloadManager::changed, this, [&] {
            if (auto item = manager().getItem("m1", "z"); item && item->status == DownloadStatus::Downloading) {
                if (!item->speedText.isEmpty())
                    speeds << item->speedText;
                progress << item->progress;
            }
        });
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "z", "/v/z")));
        // Disconnects before the lists the lambda captures by reference go out of scope.
        disconnect(watch);

        QVERIFY(!speeds.isEmpty());
        // Speed is shown in KB/s or MB/s.
        QVERIFY(speeds.first().endsWith(" KB/s") || speeds.first().endsWith(" MB/s"));
        // Without a total, progress never moves off the 0.25 left by the earlier attempt.
        for (double value : progress)
            QCOMPARE(value, 0.25);
        const auto item = manager().getItem("m1", "z");
        QCOMPARE(item->status, DownloadStatus::Completed);
        // No length means totalBytes stays 0 even after completion.
        QCOMPARE(item->totalBytes, qint64(0));
        // The bytes after the last step are not reported without a total.
        QVERIFY(item->downloadedBytes <= length && item->downloadedBytes > length - download_transfer::progressStepBytes);
        QVERIFY(DownloadTestEnv::readFile(path) == DownloadTestEnv::pattern(0, length));
    }

    void theIndexSurvivesARestart()
    {
        env->server.on("GET", "/v/r1", ScriptedAnswer::generated(300000).withRanges());
        // r2 is cut after 200000 of its 400000 bytes, so it fails.
        env->server.on("GET", "/v/r2", ScriptedAnswer::generated(400000).withRanges().dropAfterBytes(200000));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Download error for m2_r2"));
        // r2 is started first, and after[0] below is r2 even though its key sorts after m1_r1's,
        // so items() keeps the order in which items were added.
        DownloadTestEnv::wait(manager().startDownload(lecture("m2", "r2", "/v/r2")));
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "r1", "/v/r1")));
        const QList<DownloadItem> before = manager().items();

        // The reset empties the table in memory, as the next check shows, leaving only the index
        // to restore from.
        manager().resetForTesting();
        QVERIFY(!manager().getItem("m1", "r1"));
        DownloadTestEnv::wait(manager().init());
        const QList<DownloadItem> after = manager().items();
        QCOMPARE(after.size(), 2);
        for (int i = 0; i < after.size(); ++i) {
            // Every field survives the round trip through the index.
            QVERIFY(after[i].toJson() == before[i].toJson());
        }
        QCOMPARE(after[0].status, DownloadStatus::Failed);
        QCOMPARE(after[1].status, DownloadStatus::Completed);
        // Only the completed r1 counts toward the total, with its 300000 bytes.
        QCOMPARE(manager().totalDownloadedSizeBytes(), qint64(300000));
    }

    void withoutADocumentsFolderNothingStarts()
    {
        // With no documents folder available, init throws and the manager stays uninitialized.
        env->documentsAvailable = false;
        QVERIFY_THROWS_EXCEPTION(std::exception, DownloadTestEnv::wait(manager().init()));
        QVERIFY(!manager().isInitialized());
        // The start also throws, because it awaits init first; no item is created and no request
        // is sent.
        QVERIFY_THROWS_EXCEPTION(std::exception, DownloadTestEnv::wait(manager().startDownload(lecture("m1", "n", "/v/n"))));
        QVERIFY(manager().items().isEmpty());
        QCOMPARE(env->server.requestCount(), 0);
    }
};

// Runs the slots with a Qt core application and its event loop, which the awaited Tasks and the
// loopback server need.
QTEST_GUILESS_MAIN(DownloadManagerTest)
#include "test_download_manager.moc"
