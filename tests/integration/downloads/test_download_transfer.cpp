// The lecture file transfer against a loopback server: ranged resumes, progress steps, refused
// answers and every way a transfer can break off, each checked on the real file it leaves.

#include "download_test_env.h"

#include "core/cancel_token.h"
#include "core/http_body_stream.h"
#include "core/http_exception.h"
#include "services/api_service.h"
#include "services/api_service_download.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace velcarion;
using namespace velcarion::test;

namespace {

struct Progress {
    qint64 received;
    qint64 total;
    qint64 atNs; // since the transfer was called
};

struct Outcome {
    QList<Progress> calls;
    std::exception_ptr error;
};

// One transfer running; its progress calls land in outcome as they come.
struct RunningTransfer {
    RunningTransfer(const QString &fileUrl, const QString &target, std::shared_ptr<CancelToken> token)
        : task(start(fileUrl, target, std::move(token)))
    {
    }
    // Waits for its end.
    Outcome finish()
    {
        try {
            DownloadTestEnv::wait(std::move(task));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }
    qint64 lastReceived() const { return outcome.calls.isEmpty() ? -1 : outcome.calls.last().received; }

    Task<void> start(const QString &fileUrl, const QString &target, std::shared_ptr<CancelToken> token)
    {
        clock.start();
        return ApiService::instance().downloadEncryptedVideo(
            std::move(token), fileUrl,
            [this](qint64 received, qint64 total) { outcome.calls.append({received, total, clock.nsecsElapsed()}); },
            target);
    }

    QElapsedTimer clock;
    Outcome outcome;
    Task<void> task;
};

// Runs one transfer to its end; the cancel token may be cancelled by the test meanwhile.
Outcome transfer(const QString &fileUrl, const QString &target,
                 std::shared_ptr<CancelToken> token = CancelToken::create())
{
    RunningTransfer running(fileUrl, target, std::move(token));
    return running.finish();
}

QString errorOf(const Outcome &outcome) { return outcome.error ? errorText(outcome.error) : QString(); }

std::optional<HttpException::Kind> httpKindOf(const Outcome &outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const HttpException &error) {
        return error.kind();
    } catch (...) {
        return std::nullopt;
    }
}

// Progress calls come at most once per step, except the one that reaches a known total, one that
// comes a report interval after the one before, and the last one, at the end of the body.
void checkProgressSteps(const QList<Progress> &calls)
{
    // Both clocks read the same moments, a few microseconds apart.
    const qint64 intervalNs = qint64(download_transfer::progressIntervalMs) * 1000000 - 1000000;
    qint64 previous = -1;
    qint64 previousAt = 0;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const Progress &call = calls.at(i);
        const bool reachesTotal = call.total > 0 && call.received >= call.total;
        const bool inTime = call.atNs - previousAt >= intervalNs;
        if (previous >= 0 && !reachesTotal && !inTime && i + 1 < calls.size())
            QVERIFY2(call.received - previous >= download_transfer::progressStepBytes,
                     qPrintable(QStringLiteral("step from %1 to %2").arg(previous).arg(call.received)));
        QVERIFY(call.received > previous);
        previous = call.received;
        previousAt = call.atNs;
    }
}

} // namespace

class DownloadTransferTest : public QObject {
    Q_OBJECT

private:
    DownloadTestEnv *env = nullptr;
    QString target;

private slots:
    void initTestCase()
    {
        env = new DownloadTestEnv();
        QDir().mkpath(env->storagePath());
    }
    void cleanupTestCase() { delete env; }

    void init()
    {
        env->server.clearScripts();
        env->server.clearRequests();
        target = env->lecturePath(QStringLiteral("m1_v1"));
        QFile::remove(target);
        download_transfer::setReceiveTimeoutMsForTesting(0);
        // The wait for the head and between chunks is two hours unless a test shortens it.
        QCOMPARE(download_transfer::receiveTimeoutMs(), 7200 * 1000);
    }

    void resumesFromThePartialFile_data()
    {
        QTest::addColumn<int>("partialLength"); // -1: no file
        QTest::addColumn<bool>("partialIsPrefix");
        QTest::addColumn<bool>("serverHonoursRanges");
        QTest::addColumn<int>("sourceLength");
        QTest::addColumn<QByteArray>("expectedRange");
        QTest::addColumn<bool>("countsFromPartial");

        QTest::newRow("no file, 200 with a length") << -1 << true << true << 10485760 << QByteArray() << false;
        QTest::newRow("empty file counts as none") << 0 << true << true << 3000000 << QByteArray() << false;
        QTest::newRow("partial 5000000, 206 appends")
            << 5000000 << true << true << 8000000 << QByteArray("bytes=5000000-") << true;
        QTest::newRow("partial 5000000, 200 ignoring the range rewrites")
            << 5000000 << false << false << 8000000 << QByteArray("bytes=5000000-") << false;
    }
    void resumesFromThePartialFile()
    {
        QFETCH(int, partialLength);
        QFETCH(bool, partialIsPrefix);
        QFETCH(bool, serverHonoursRanges);
        QFETCH(int, sourceLength);
        QFETCH(QByteArray, expectedRange);
        QFETCH(bool, countsFromPartial);

        if (partialLength >= 0) {
            // A partial file that is not a prefix shows whether a 200 really rewrites from the start.
            DownloadTestEnv::writeFile(target, partialIsPrefix ? DownloadTestEnv::pattern(0, partialLength)
                                                               : QByteArray(partialLength, 'x'));
        }
        ScriptedAnswer answer = ScriptedAnswer::generated(sourceLength);
        if (serverHonoursRanges)
            answer.withRanges();
        env->server.on("GET", "/lectures/m1_v1.enc", answer);

        const Outcome outcome = transfer(env->server.url(QStringLiteral("/lectures/m1_v1.enc")), target);
        QVERIFY2(!outcome.error, qPrintable(errorOf(outcome)));

        QCOMPARE(env->server.requestCount(), 1);
        QCOMPARE(env->server.lastRequest().headers.value("range"), expectedRange);
        QCOMPARE(QFileInfo(target).size(), qint64(sourceLength));
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, sourceLength));

        QVERIFY(!outcome.calls.isEmpty());
        QCOMPARE(outcome.calls.last().received, qint64(sourceLength));
        QCOMPARE(outcome.calls.last().total, qint64(sourceLength));
        for (const Progress &call : outcome.calls)
            QCOMPARE(call.total, qint64(sourceLength));
        if (countsFromPartial)
            QVERIFY(outcome.calls.first().received > partialLength);
        else if (partialLength > 0)
            QVERIFY(outcome.calls.first().received < partialLength);
        checkProgressSteps(outcome.calls);
    }

    void reportsEveryStepOfAKnownTotal()
    {
        // Twenty parts of 64 KiB: a call after every second part, the last one at the total.
        const int partSize = 65536;
        const int length = 20 * partSize;
        env->server.on("GET", "/parts", ScriptedAnswer::generated(length).withParts(partSize, 15));

        const Outcome outcome = transfer(QStringLiteral("/parts"), target);
        QVERIFY2(!outcome.error, qPrintable(errorOf(outcome)));
        checkProgressSteps(outcome.calls);
        QCOMPARE(outcome.calls.last().received, qint64(length));
        QCOMPARE(outcome.calls.last().total, qint64(length));
        QVERIFY(outcome.calls.size() <= 10);
        QVERIFY(outcome.calls.size() >= 4);
    }

    void withoutALengthReportsStepsOnly()
    {
        const int length = 1000000;
        env->server.on("GET", "/chunked", ScriptedAnswer::generated(length).withChunked(100000));

        const Outcome outcome = transfer(QStringLiteral("/chunked"), target);
        QVERIFY2(!outcome.error, qPrintable(errorOf(outcome)));
        QVERIFY(!outcome.calls.isEmpty());
        for (const Progress &call : outcome.calls)
            QCOMPARE(call.total, qint64(0));
        checkProgressSteps(outcome.calls);
        // The bytes after the last step come with the body's end.
        QCOMPARE(outcome.calls.last().received, qint64(length));
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, length));
    }

    // A body that stops between two steps: the bytes written before it stopped are reported while it
    // stalls, and when it breaks off, whether or not the answer has a length.
    void aBodyThatStopsReportsEveryByteWritten_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("sentBytes");
        QTest::addColumn<bool>("withLength");
        QTest::newRow("stall before the first step") << "stall" << qint64(100000) << true;
        QTest::newRow("stall between two steps") << "stall" << qint64(1000000) << true;
        QTest::newRow("stall without a length") << "stall" << qint64(1000000) << false;
        QTest::newRow("dropped between two steps") << "drop" << qint64(1000000) << true;
    }
    void aBodyThatStopsReportsEveryByteWritten()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, sentBytes);
        QFETCH(bool, withLength);
        const qint64 length = 3000000;
        QVERIFY(sentBytes % download_transfer::progressStepBytes != 0);

        // Parts smaller than a step, so that the last one leaves bytes a step would not report.
        ScriptedAnswer answer = ScriptedAnswer::generated(length).withRanges();
        if (!withLength)
            answer.withChunked();
        answer.withParts(65536, 10);
        if (fault == QLatin1String("drop"))
            answer.dropAfterBytes(sentBytes);
        else
            answer.stallAfterBytes(sentBytes);
        env->server.on("GET", "/f", answer);

        auto token = CancelToken::create();
        RunningTransfer running(QStringLiteral("/f"), target, token);
        if (fault == QLatin1String("stall")) {
            // While the server holds back the rest (for as long as the test lets it); the file's writer
            // may still be catching up with the bytes handed to it.
            QVERIFY2(DownloadTestEnv::spinUntil([&] {
                         return running.lastReceived() == sentBytes && QFileInfo(target).size() == sentBytes;
                     }),
                     qPrintable(QStringLiteral("last reported %1 of %2").arg(running.lastReceived()).arg(sentBytes)));
            QVERIFY(!running.task.isDone());
            token->cancel();
        }
        const Outcome outcome = running.finish();
        QVERIFY(outcome.error);
        QCOMPARE(QFileInfo(target).size(), sentBytes);
        QCOMPARE(outcome.calls.last().received, sentBytes);
        for (const Progress &call : outcome.calls)
            QCOMPARE(call.total, withLength ? length : qint64(0));
        checkProgressSteps(outcome.calls);
    }

    void resolvesTheAddress_data()
    {
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("leading slash goes under the base") << "/files/a.enc" << "/files/a.enc";
        QTest::newRow("empty goes to the base itself") << "" << "/";
        QTest::newRow("absolute is used unchanged") << "@/elsewhere/b.enc" << "/elsewhere/b.enc";
    }
    void resolvesTheAddress()
    {
        QFETCH(QString, fileUrl);
        QFETCH(QString, expectedPath);
        if (fileUrl.startsWith(QLatin1Char('@')))
            fileUrl = env->server.url(fileUrl.mid(1));
        env->server.setDefault(ScriptedAnswer::generated(200000));

        const Outcome outcome = transfer(fileUrl, target);
        QVERIFY2(!outcome.error, qPrintable(errorOf(outcome)));
        QCOMPARE(env->server.lastRequest().path, expectedPath);
        QCOMPARE(QFileInfo(target).size(), qint64(200000));
        env->server.setDefault(ScriptedAnswer::jsonText(404, R"({"success":false,"error":"Not found"})"));
    }

    void carriesTheClientsHeaders()
    {
        // The transfer goes through the backend client: a stored session token becomes the bearer header.
        DownloadTestEnv::wait(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("tok-123")));
        env->server.on("GET", "/h", ScriptedAnswer::generated(200000));
        const Outcome outcome = transfer(QStringLiteral("/h"), target);
        DownloadTestEnv::wait(SecureStorageService::remove(QStringLiteral("auth_token")));
        QVERIFY2(!outcome.error, qPrintable(errorOf(outcome)));
        QCOMPARE(env->server.lastRequest().headers.value("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(env->server.lastRequest().headers.value("range"), QByteArray());
    }

    void refusedAnswersLeaveThePartialFile_data()
    {
        QTest::addColumn<int>("partialLength");
        QTest::addColumn<int>("status"); // 0: answer ranges over a source as long as the partial file
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("404") << 4096 << 404 << "Server returned HTTP 404 while downloading video payload";
        QTest::newRow("416 past the end") << 300000 << 0 << "Server returned HTTP 416 while downloading video payload";
        QTest::newRow("401") << 0 << 401 << "Server returned HTTP 401 while downloading video payload";
        QTest::newRow("500 is the client's failure") << 4096 << 500 << "";
    }
    void refusedAnswersLeaveThePartialFile()
    {
        QFETCH(int, partialLength);
        QFETCH(int, status);
        QFETCH(QString, expectedError);

        const QByteArray partial = DownloadTestEnv::pattern(0, partialLength);
        if (partialLength > 0)
            DownloadTestEnv::writeFile(target, partial);
        if (status == 0)
            env->server.on("GET", "/f", ScriptedAnswer::generated(partialLength).withRanges());
        else
            env->server.on("GET", "/f", ScriptedAnswer::text(status, "<html>error page</html>", "text/html"));

        int expiredCalls = 0;
        ApiService::onSessionExpired() = [&expiredCalls] { ++expiredCalls; };
        const Outcome outcome = transfer(QStringLiteral("/f"), target);
        ApiService::onSessionExpired() = nullptr;
        QVERIFY(outcome.error);
        // Only a 401 runs the client's session-expired hook.
        QCOMPARE(expiredCalls, status == 401 ? 1 : 0);
        if (expectedError.isEmpty()) {
            QCOMPARE(httpKindOf(outcome), std::optional(HttpException::Kind::BadResponse));
        } else {
            QCOMPARE(errorOf(outcome), expectedError);
            QVERIFY(!httpKindOf(outcome));
        }
        if (partialLength > 0)
            QVERIFY(DownloadTestEnv::readFile(target) == partial);
        else
            QVERIFY(!QFileInfo::exists(target));
        QVERIFY(outcome.calls.isEmpty());
    }

    void breaksOffAndKeepsEveryByte_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint64>("sentBytes");
        QTest::addColumn<int>("kind");
        // Dropped within the reply's own buffer: when the server closes, Qt moves what its socket holds
        // into the reply only up to that buffer's size and discards the rest, so a longer body could
        // lose its last bytes before they reach us whenever the writer is behind (a loaded machine).
        constexpr qint64 droppedAfter = 1000000;
        static_assert(droppedAfter < HttpBodyStream::replyBufferSize);
        QTest::newRow("dropped connection") << "drop" << droppedAfter << int(HttpException::Kind::Connection);
        QTest::newRow("stalled server") << "stall" << qint64(2000000) << int(HttpException::Kind::ReceiveTimeout);
        QTest::newRow("cancelled mid-body") << "cancel" << qint64(1500000) << int(HttpException::Kind::Cancel);
    }
    void breaksOffAndKeepsEveryByte()
    {
        QFETCH(QString, fault);
        QFETCH(qint64, sentBytes);
        QFETCH(int, kind);
        const qint64 length = 6000000;

        ScriptedAnswer answer = ScriptedAnswer::generated(length).withRanges();
        if (fault == QLatin1String("drop"))
            answer.dropAfterBytes(sentBytes);
        else // the cancellation comes while the server holds back the rest
            answer.stallAfterBytes(sentBytes);
        env->server.on("GET", "/f", answer);
        // Well above the gaps of a busy machine running tests side by side, far below the real 7200 s.
        download_transfer::setReceiveTimeoutMsForTesting(fault == QLatin1String("stall") ? 1500 : 0);

        auto token = CancelToken::create();
        QFile watched(target);
        if (fault == QLatin1String("cancel")) {
            auto *poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [this, token, sentBytes, poll] {
                if (QFileInfo(target).size() >= sentBytes) {
                    token->cancel();
                    poll->deleteLater();
                }
            });
            poll->start(5);
        }

        const Outcome outcome = transfer(QStringLiteral("/f"), target, token);
        QCOMPARE(httpKindOf(outcome), std::optional(HttpException::Kind(kind)));
        QCOMPARE(QFileInfo(target).size(), sentBytes);
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, sentBytes));

        // The next call asks for the rest and ends with the whole file.
        env->server.on("GET", "/f", ScriptedAnswer::generated(length).withRanges());
        const Outcome resumed = transfer(QStringLiteral("/f"), target);
        QVERIFY2(!resumed.error, qPrintable(errorOf(resumed)));
        QCOMPARE(env->server.lastRequest().headers.value("range"), "bytes=" + QByteArray::number(sentBytes) + "-");
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, length));
    }

    void cancelledBeforeTheHeadTouchesNoFile()
    {
        env->server.on("GET", "/slow", ScriptedAnswer::generated(500000).withHeadDelay(3000));
        auto token = CancelToken::create();
        QTimer::singleShot(100, [token] { token->cancel(); });
        const Outcome outcome = transfer(QStringLiteral("/slow"), target, token);
        QCOMPARE(httpKindOf(outcome), std::optional(HttpException::Kind::Cancel));
        QVERIFY(!QFileInfo::exists(target));
    }

    void aFullDiskFailsAndKeepsWhatFit()
    {
        const qint64 limit = 1 << 20;
        const qint64 length = 4000000;
        env->server.on("GET", "/f", ScriptedAnswer::generated(length).withRanges());
        Outcome outcome;
        {
            FileSizeLimit full(limit);
            outcome = transfer(QStringLiteral("/f"), target);
        }
        QVERIFY(outcome.error);
        QVERIFY2(!httpKindOf(outcome), qPrintable(errorOf(outcome)));
        QCOMPARE(QFileInfo(target).size(), limit);
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, limit));

        const Outcome resumed = transfer(QStringLiteral("/f"), target);
        QVERIFY2(!resumed.error, qPrintable(errorOf(resumed)));
        QVERIFY(DownloadTestEnv::readFile(target) == DownloadTestEnv::pattern(0, length));
    }
};

QTEST_GUILESS_MAIN(DownloadTransferTest)
#include "test_download_transfer.moc"
