// Downloads under faults between the application and the server, made by the fault proxy or the
// server itself: files replaced on the server between two resumes, bodies without a length cut short,
// stalled transfers (their speed and the bytes they wrote) and a preferences store that refuses the
// index for a while. Every file is checked byte by byte.

#include "download_test_env.h"

#include "models/video_item.h"
#include "services/download_manager.h"
#include "support/fault_proxy.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

// Registers the fault type with Qt's meta-type system, so that lists of faults can be a column of
// the data-driven test below and be read back with QFETCH.
Q_DECLARE_METATYPE(velcarion::test::FaultProxy::Fault)

using namespace velcarion;
using namespace velcarion::test;

namespace {

using Fault = FaultProxy::Fault;
// The secure-storage key the index test reads back as JSON; init() removes it so that no item from
// an earlier test can come back when the manager reloads.
const QString indexName = QStringLiteral("offline_download_index");

// The tests use the manager's single instance; resetForTesting() on it stands in for a restart of
// the application.
DownloadManager &manager() { return DownloadManager::instance(); }

// Gives the same bytes for the same seed, so seeds 5 and 6 (or 1 and 2) give two different files
// of equal length whose contents can be compared exactly.
QByteArray randomBytes(quint32 seed, qint64 count)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(count, Qt::Uninitialized);
    // Fills whole 32-bit words first: for 600000 bytes that is 150000 words and no tail.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), count / 4);
    // Fills the bytes left over after the last whole word, one generated value each; for 10 bytes
    // the words cover 0..7 and this loop fills 8 and 9.
    for (qint64 i = count / 4 * 4; i < count; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

// Every lecture here belongs to module "m1"; an item the manager has never seen reads as Idle
// rather than failing the lookup.
DownloadStatus statusOf(const QString &videoId)
{
    const auto item = manager().getItem(QStringLiteral("m1"), videoId);
    return item ? item->status : DownloadStatus::Idle;
}

} // namespace

// One environment serves the whole test case, because its constructor must run before anything
// creates the backend client; the proxy and the manager's state are renewed before each test.
class DownloadFaultsTest : public QObject {
    Q_OBJECT

private:
    // Made in initTestCase and deleted in cleanupTestCase, so its server, preferences and
    // documents folder outlive every test function.
    DownloadTestEnv *env = nullptr;
    // Made anew in init(), so faults queued by one test never reach the connections of the next.
    std::unique_ptr<FaultProxy> proxy;

    VideoItem lecture(const QString &id)
    {
        // Absolute addresses through the proxy; the platform itself is the test server.
        return VideoItem(id, QStringLiteral("Lecture ") + id, id + QStringLiteral(".mp4"), 600,
                         proxy->url(QStringLiteral("/v/") + id), QString(), QStringLiteral("m1"));
    }
    // Reads the stored lecture under the manager's "m1_<id>" key; a missing file reads as empty
    // bytes, so a size check fails instead of throwing.
    QByteArray fileOf(const QString &id) const { return DownloadTestEnv::readFile(env->lecturePath("m1_" + id)); }

private slots:
    void initTestCase() { env = new DownloadTestEnv(); }
    void cleanupTestCase()
    {
        // The proxy forwards to the environment's server, so it goes first.
        proxy.reset();
        delete env;
    }

    void init()
    {
        // Each queued fault applies to one connection through the proxy, in the order they were
        // queued.
        proxy = std::make_unique<FaultProxy>(env->server.port());
        manager().resetForTesting();
        QDir(env->storagePath()).removeRecursively();
        env->server.clearScripts();
        env->server.clearRequests();
        // Without this the manager could restore items of an earlier test from the stored index
        // after a reset.
        DownloadTestEnv::wait(SecureStorageService::remove(indexName));
    }

    // A first download killed midway, the file then replaced on the server: the next start never
    // splices the new file's tail onto the old file's head.
    void aKilledFirstDownloadEndsAsTheReplacedFile_data()
    {
        // When false, the server answers a range request as if no If-Range were sent, so a 206 of
        // the replaced file can arrive.
        QTest::addColumn<bool>("honoursIfRange");
        QTest::addColumn<bool>("etag"); // else Last-Modified only
        QTest::newRow("If-Range honoured") << true << true;
        QTest::newRow("If-Range ignored") << false << true;
        QTest::newRow("Last-Modified, If-Range ignored") << false << false;
    }
    void aKilledFirstDownloadEndsAsTheReplacedFile()
    {
        QFETCH(bool, honoursIfRange);
        QFETCH(bool, etag);
        const QByteArray oldFile = randomBytes(5, 600000);
        const QByteArray newFile = randomBytes(6, 600000);
        auto serve = [&](const QByteArray &bytes, const QByteArray &tag, const QByteArray &date) {
            // With etag false the tag is empty, so the only validator sent is the Last-Modified
            // date.
            ScriptedAnswer answer = ScriptedAnswer::bytes(bytes).withRanges().withValidators(etag ? tag : QByteArray(), date);
            if (!honoursIfRange)
                answer.ignoringIfRange();
            env->server.on("GET", "/v/k", answer);
        };

        serve(oldFile, "\"old-1\"", "Mon, 01 Jan 2024 10:00:00 GMT");
        // The proxy stops forwarding after 300000 body bytes but keeps the connection open, so the
        // download stays in flight.
        proxy->queueFault({.pauseAfter = 300000});
        Task<void> first = manager().startDownload(lecture("k"));
        // Waiting for exactly 300000 bytes on disk makes the kept head a known length before the
        // kill.
        QVERIFY(DownloadTestEnv::spinUntil([&] { return proxy->pausedCount() == 1 && fileOf("k").size() == 300000; }));
        // Killed: the transfer never reaches its end, so only what was written before stays.
        manager().resetForTesting();
        // The first task still runs to its end after the reset; only then is the kept prefix
        // compared.
        DownloadTestEnv::wait(std::move(first));
        QCOMPARE(fileOf("k"), oldFile.left(300000));

        serve(newFile, "\"new-2\"", "Tue, 02 Jan 2024 10:00:00 GMT");
        // Reloading from the stored index brings the half-written lecture back as Paused, not
        // Downloading.
        DownloadTestEnv::wait(manager().init());
        QCOMPARE(statusOf("k"), DownloadStatus::Paused);
        DownloadTestEnv::wait(manager().startDownload(lecture("k")));
        QCOMPARE(statusOf("k"), DownloadStatus::Completed);
        // QVERIFY with == is used so that a mismatch does not print 600000 bytes; passing means no
        // part of the old head is left.
        QVERIFY(fileOf("k") == newFile);
    }

    void aFileReplacedBetweenResumesEndsAsTheNewFile_data()
    {
        QTest::addColumn<qint64>("newLength");
        QTest::addColumn<bool>("honoursIfRange");
        QTest::addColumn<bool>("etag"); // else Last-Modified only
        // The first attempt keeps 300000 bytes of a 600000-byte file.
        QTest::newRow("same size, If-Range honoured") << qint64(600000) << true << true;
        QTest::newRow("same size, If-Range ignored") << qint64(600000) << false << true;
        QTest::newRow("same size, Last-Modified, If-Range ignored") << qint64(600000) << false << false;
        QTest::newRow("larger, If-Range honoured") << qint64(900000) << true << true;
        QTest::newRow("larger, If-Range ignored") << qint64(900000) << false << true;
        // 200000 is less than the 300000 bytes already kept, so the stored file must shrink, not
        // only be overwritten.
        QTest::newRow("smaller than the partial, If-Range honoured") << qint64(200000) << true << true;
        QTest::newRow("smaller than the partial, If-Range ignored") << qint64(200000) << false << true;
    }
    void aFileReplacedBetweenResumesEndsAsTheNewFile()
    {
        QFETCH(qint64, newLength);
        QFETCH(bool, honoursIfRange);
        QFETCH(bool, etag);
        const QByteArray oldFile = randomBytes(1, 600000);
        const QByteArray newFile = randomBytes(2, newLength);
        auto serve = [&](const QByteArray &bytes, const QByteArray &tag, const QByteArray &date) {
            ScriptedAnswer answer = ScriptedAnswer::bytes(bytes).withRanges().withValidators(etag ? tag : QByteArray(), date);
            if (!honoursIfRange)
                answer.ignoringIfRange();
            env->server.on("GET", "/v/r", answer);
        };

        serve(oldFile, "\"old-1\"", "Mon, 01 Jan 2024 10:00:00 GMT");
        // The proxy closes the connection after 300000 body bytes, so the first attempt fails with
        // a known partial length.
        proxy->queueFault({.cutAfter = 300000});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Download error for m1_r"));
        DownloadTestEnv::wait(manager().startDownload(lecture("r")));
        QCOMPARE(statusOf("r"), DownloadStatus::Failed);
        QCOMPARE(fileOf("r"), oldFile.left(300000));
        // The kept validator is the ETag when the server sends one, otherwise the Last-Modified
        // date.
        QCOMPARE(manager().getItem("m1", "r")->validator,
                 etag ? QStringLiteral("\"old-1\"") : QStringLiteral("Mon, 01 Jan 2024 10:00:00 GMT"));

        // A restart of the application in between: the validator comes back from the index.
        manager().resetForTesting();
        serve(newFile, "\"new-2\"", "Tue, 02 Jan 2024 10:00:00 GMT");
        DownloadTestEnv::wait(manager().startDownload(lecture("r")));
        // Request 0 was the first full GET; request 1 is the resume, which must carry the old
        // validator in If-Range.
        QCOMPARE(env->server.requestsTo("/v/r").at(1).headers.value("if-range"),
                 etag ? QByteArray("\"old-1\"") : QByteArray("Mon, 01 Jan 2024 10:00:00 GMT"));
        QCOMPARE(statusOf("r"), DownloadStatus::Completed);
        QVERIFY(fileOf("r") == newFile);
        // For the smaller row the total drops from 600000 to 200000, below the 300000 bytes kept
        // earlier.
        QCOMPARE(manager().getItem("m1", "r")->totalBytes, newLength);
    }

    void aBodyWithoutLengthCutShortIsNeverComplete_data()
    {
        // Each fault is used by one connection in turn, so the second entry shapes the request
        // made after the first is cut.
        QTest::addColumn<QList<Fault>>("faults"); // one per connection, in order
        QTest::addColumn<bool>("completesAtOnce");
        QTest::addColumn<qint64>("keptOnFailure");
        QTest::newRow("cut, the confirmation reset")
            << QList<Fault>{{.cutAfter = 200000, .stripLength = true}, {.resetAfter = 0}} << false << qint64(200000);
        QTest::newRow("cut, the confirmation brings the rest")
            << QList<Fault>{{.cutAfter = 200000, .stripLength = true}} << true << qint64(0);
        QTest::newRow("whole, confirmed by a 416")
            << QList<Fault>{{.stripLength = true}, {.stripLength = true}} << true << qint64(0);
        QTest::newRow("a 206 without length short of its Content-Range total")
            << QList<Fault>{{.cutAfter = 150000}, {.cutAfter = 100000, .stripLength = true}} << false << qint64(150000);
    }
    void aBodyWithoutLengthCutShortIsNeverComplete()
    {
        QFETCH(QList<Fault>, faults);
        QFETCH(bool, completesAtOnce);
        QFETCH(qint64, keptOnFailure);
        const qint64 length = 500000;
        env->server.on("GET", "/v/n", ScriptedAnswer::generated(length).withRanges().withValidators("\"n-1\""));
        for (const Fault &fault : faults)
            proxy->queueFault(fault);

        if (!completesAtOnce) {
            // This picks out the last row: two faults, the first keeping its length, so one failed
            // attempt must come before the attempt under test.
            if (faults.size() == 2 && faults[0].stripLength == false) {
                // The first connection breaks with a known length; the second attempt follows.
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Download error for m1_n"));
                DownloadTestEnv::wait(manager().startDownload(lecture("n")));
                QCOMPARE(statusOf("n"), DownloadStatus::Failed);
                // The resume adds the second connection's bytes: 150000 + 100000 = 250000 kept.
                keptOnFailure += faults[1].cutAfter;
            }
            // The attempt below is expected to fail and log, so its message is declared ahead of
            // it.
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Download error for m1_n"));
        }
        DownloadTestEnv::wait(manager().startDownload(lecture("n")));
        if (completesAtOnce) {
            QCOMPARE(statusOf("n"), DownloadStatus::Completed);
            QVERIFY(fileOf("n") == DownloadTestEnv::pattern(0, length));
            QCOMPARE(manager().getItem("m1", "n")->totalBytes, length);
            return;
        }
        QCOMPARE(statusOf("n"), DownloadStatus::Failed);
        QVERIFY(!manager().isDownloaded("m1", "n"));
        QCOMPARE(QFileInfo(env->lecturePath("m1_n")).size(), keptOnFailure);
        QVERIFY(fileOf("n") == DownloadTestEnv::pattern(0, keptOnFailure));

        // The kept bytes serve the next attempt.
        DownloadTestEnv::wait(manager().startDownload(lecture("n")));
        // The next request resumes at the kept length, for the last row "bytes=250000-".
        QCOMPARE(env->server.lastRequest().headers.value("range"), "bytes=" + QByteArray::number(keptOnFailure) + "-");
        QCOMPARE(statusOf("n"), DownloadStatus::Completed);
        QVERIFY(fileOf("n") == DownloadTestEnv::pattern(0, length));
    }

    void aServerIgnoringRangesRewritesFromTheStart()
    {
        const qint64 length = 400000;
        env->server.on("GET", "/v/s", ScriptedAnswer::generated(length).withRanges().withValidators("\"s-1\""));
        proxy->queueFault({.cutAfter = 120000});
        // The proxy removes the Range header from the second connection, so the server sends the
        // whole file from byte 0.
        proxy->queueFault({.stripRange = true});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Download error for m1_s"));
        DownloadTestEnv::wait(manager().startDownload(lecture("s")));
        DownloadTestEnv::wait(manager().startDownload(lecture("s")));
        // The application did ask to resume at 120000, as the proxy saw it.
        QCOMPARE(proxy->requestHeads().at(1).contains("Range: bytes=120000-"), true);
        // The server got no range, so completing with the right bytes means the manager wrote from
        // the start rather than after the kept 120000.
        QCOMPARE(env->server.lastRequest().headers.value("range"), QByteArray());
        QCOMPARE(statusOf("s"), DownloadStatus::Completed);
        QVERIFY(fileOf("s") == DownloadTestEnv::pattern(0, length));
    }

    void aStalledTransferShowsNoSpeed()
    {
        // About 2 MB/s: the pause comes after more than one speed sample.
        const qint64 length = 4000000;
        env->server.on("GET", "/v/p", ScriptedAnswer::generated(length).withRanges().withParts(65536, 30));
        // The proxy holds the transfer after 2500000 of 4000000 bytes without closing it.
        proxy->queueFault({.pauseAfter = 2500000});
        Task<void> running = manager().startDownload(lecture("p"));

        // Waiting for a speed first makes the later empty text a real clearing, not a value never
        // set.
        QTRY_VERIFY_WITH_TIMEOUT(!manager().getItem("m1", "p")->speedText.isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(proxy->pausedCount(), 1, 10000);
        // No bytes for a few seconds: the speed goes, the transfer stays.
        QTRY_VERIFY_WITH_TIMEOUT(manager().getItem("m1", "p")->speedText.isEmpty(), DownloadManager::speedStallMs + 5000);
        QCOMPARE(statusOf("p"), DownloadStatus::Downloading);

        // The same task goes on and completes once the proxy sends again.
        proxy->resumeSending();
        DownloadTestEnv::wait(std::move(running));
        QCOMPARE(statusOf("p"), DownloadStatus::Completed);
        QVERIFY(fileOf("p") == DownloadTestEnv::pattern(0, length));
    }

    // A transfer whose server stops sending mid-file: while it stalls, the listeners are told of every
    // byte the file holds, and the item stays downloading.
    void aStalledTransferTellsTheBytesWritten_data()
    {
        QTest::addColumn<qint64>("sentBytes");
        QTest::addColumn<bool>("withLength");
        QTest::newRow("before the first step") << qint64(100000) << true;
        QTest::newRow("between two steps") << qint64(1000000) << true;
        QTest::newRow("without a length") << qint64(1000000) << false;
    }
    void aStalledTransferTellsTheBytesWritten()
    {
        QFETCH(qint64, sentBytes);
        QFETCH(bool, withLength);
        const qint64 length = 3000000;
        // The server stops sending after sentBytes but keeps the connection open, so no error ends
        // the transfer.
        ScriptedAnswer answer = ScriptedAnswer::generated(length).withRanges().stallAfterBytes(sentBytes);
        // Chunked transfer in 65536-byte pieces sends no Content-Length, so the manager has no
        // total.
        if (!withLength)
            answer.withChunked(65536);
        env->server.on("GET", "/v/q", answer);

        // What the listeners were last told of the item (the table itself may hold more).
        std::optional<DownloadItem> told;
        // The connection is tied to this object, so the lambda, which captures locals, is
        // disconnected when the test function returns.
        QObject scope;
        connect(&manager(), &DownloadManager::itemChanged, &scope, [&](const QString &key) {
            if (key == QLatin1String("m1_q"))
                told = manager().getItem("m1", "q");
        });
        // The server's own address, bypassing the proxy, since no fault is queued for this test.
        Task<void> running = manager().startDownload(
            VideoItem(QStringLiteral("q"), QStringLiteral("Lecture q"), QStringLiteral("q.mp4"), 600,
                      env->server.url(QStringLiteral("/v/q")), QString(), QStringLiteral("m1")));

        QTRY_VERIFY_WITH_TIMEOUT(told && told->downloadedBytes == sentBytes, 10000);
        QCOMPARE(told->status, DownloadStatus::Downloading);
        // With a length, progress is the fraction sent, e.g. 100000 / 3000000 ≈ 0.0333; without
        // one it stays 0.
        QCOMPARE(told->progress, withLength ? double(sentBytes) / double(length) : 0.0);
        QTRY_COMPARE(QFileInfo(env->lecturePath("m1_q")).size(), sentBytes);
        QVERIFY(fileOf("q") == DownloadTestEnv::pattern(0, sentBytes));
        QVERIFY(!running.isDone());

        // Pausing ends the stalled task; the item keeps the bytes already written.
        manager().pauseDownload("m1", "q");
        DownloadTestEnv::wait(std::move(running));
        QCOMPARE(statusOf("q"), DownloadStatus::Paused);
        QCOMPARE(manager().getItem("m1", "q")->downloadedBytes, sentBytes);
    }

    void aFailedIndexWriteIsReportedAndRetried()
    {
        // The preferences file is made larger than the limit, so that every rewrite of it fails,
        // while a lecture file below the limit still fits.
        DownloadTestEnv::wait(SecureStorageService::write(QStringLiteral("padding"), QString(300000, 'p')));
        // 150000 bytes lies below the 250000 limit set below, while the padded preferences file
        // lies above it.
        const qint64 length = 150000;
        env->server.on("GET", "/v/i", ScriptedAnswer::generated(length).withRanges());
        env->server.on("GET", "/v/j", ScriptedAnswer::generated(length).withRanges());

        QSignalSpy changed(&manager(), &DownloadManager::changed);
        {
            // The limit holds only within this block; the destructor lifts it before the padding
            // is removed.
            FileSizeLimit full(250000);
            // The failed index write is expected as a debug message starting with this prefix.
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[DownloadManager\\] Error writing download index: "));
            DownloadTestEnv::wait(manager().startDownload(lecture("i")));
            // The lecture is complete and shown so; the failed index write is reported, not raised.
            QCOMPARE(statusOf("i"), DownloadStatus::Completed);
            // The manager keeps the error text for the UI instead of failing the download.
            QVERIFY(!manager().indexWriteError().isEmpty());
            QVERIFY(changed.count() > 0);
        }
        DownloadTestEnv::wait(SecureStorageService::remove(QStringLiteral("padding")));

        // The next change writes the index again, with everything in the table.
        changed.clear();
        Task<void> next = manager().startDownload(lecture("j"));
        // The error clears once a write of the index succeeds during the second download.
        QTRY_VERIFY(manager().indexWriteError().isEmpty());
        DownloadTestEnv::wait(std::move(next));
        const std::optional<QString> text = DownloadTestEnv::wait(SecureStorageService::read(indexName));
        QVERIFY(text);
        const Json index = Json::parse(text->toStdString());
        // Both lectures are in the index, i first and then j, so the retry wrote the whole table.
        QCOMPARE(index.size(), size_t(2));
        QVERIFY(index[0]["videoId"] == "i" && index[0]["status"] == "completed");
        QVERIFY(index[1]["videoId"] == "j" && index[1]["status"] == "completed");
    }
};

// A QCoreApplication is enough for spinning the event loop, the network and the timers these tests
// use.
QTEST_GUILESS_MAIN(DownloadFaultsTest)
#include "test_download_faults.moc"
