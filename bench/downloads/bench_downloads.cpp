// A lecture file of 1 GiB served by a local nginx (Debian's nginx-light, which honours ranges, on
// 127.0.0.1 only) fetched with ApiService::downloadEncryptedVideo and with curl in the same run:
//   - the throughput of each (MiB/s, wall clock from the start to the closed file) and their ratio,
//   - curl to /dev/null as well, the most the loopback link gives without writing a file,
//   - our peak resident memory growth during the transfer (VmHWM reset before it, minus VmRSS before).
// Goals: ratio ours/curl at least 0.9, growth under 64 MiB. Every copy is compared with the source.
//
//   bench_downloads [runs] [size MiB]      (default 3 runs of 1024 MiB; prints each run and the medians)
//
// The drop scenario: the download manager fetches the file through the fault proxy, which cuts every
// connection (orderly close) after a random number of body bytes between 64 KiB and 8 MiB; each
// failed attempt is resumed at once, as the "Resume" button does. Per run: completed, byte-exact,
// resumes, time against the median of uncut downloads through the same proxy. Goals: every run
// byte-exact, each cut run within 1.5x the uncut time plus 1 s per resume.
//
//   bench_downloads drop [runs] [size MiB] [seed]   (default 20 runs of 200 MiB)
//
// nginx-light is installed with apt-get when no nginx is found (needs root). The nginx started here
// is a child of this program with a config of its own in a temporary folder, and is stopped at the end.

#include "core/cancel_token.h"
#include "core/settings.h"
#include "engine/task.h"
#include "plugins/preferences/preferences_plugin.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "models/video_item.h"
#include "services/api_service.h"
#include "services/download_manager.h"
#include "support/fault_proxy.h"
#include "support/local_nginx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

using namespace velcarion;
using namespace velcarion::bench;

namespace {

// Runs the task on the event loop to its end; rethrows its failure.
void wait(Task<void> task)
{
    bool done = false;
    std::exception_ptr error;
    auto runner = [&]() -> Task<void> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    Task<void> running = runner();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (error)
        std::rethrow_exception(error);
}

// A value of /proc/self/status in KiB (VmRSS, VmHWM).
qint64 statusKiB(const char *name)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Sets VmHWM back to the present VmRSS, so the next reading is the peak of what follows.
bool resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}


struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
    }
    double worst() const { return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()); }
};

// The drop scenario (see the header).
int runDrop(int runs, qint64 size, quint32 seed)
{
    using velcarion::test::FaultProxy;
    const QString nginxProgram = ensureNginx();
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString www = dir.filePath(QStringLiteral("www"));
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QDir().mkpath(www);
    QDir().mkpath(documents);
    const QString source = www + QStringLiteral("/lecture.enc");

    const QString prefsPath = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QSettings prefs(prefsPath, QSettings::IniFormat);
        prefs.setValue(QStringLiteral("device_persistent_fingerprint"), QStringLiteral("dev_linux_bench"));
    }
    PreferencesPlugin::install(prefsPath);
    BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::deviceInfo), nullptr);
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::documentsFolder),
        [documents](const QString &, const QVariant &, const MethodResult &result) { result.success(documents); });
    // Every cut logs a failed attempt; only the figures matter here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });

    std::printf("generating %lld MiB in %s...\n", size / MiB, qPrintable(dir.path()));
    std::fflush(stdout);
    generateSource(source, size);
    LocalNginx nginx(nginxProgram, www, dir.filePath(QStringLiteral("nginx")), freeLoopbackPort());
    FaultProxy proxy(nginx.port());

    DownloadManager &manager = DownloadManager::instance();
    wait(manager.init());
    const VideoItem video(QStringLiteral("drop"), QStringLiteral("Drop"), QStringLiteral("drop.mp4"), 600,
                          proxy.url(QStringLiteral("/lecture.enc")), QString(), QStringLiteral("bench"));
    const QString target = manager.storageDirectory() + QStringLiteral("/bench_drop.enc");

    struct Outcome {
        bool completed = false;
        bool exact = false;
        int resumes = 0;
        double seconds = 0;
    };
    auto download = [&]() {
        wait(manager.deleteDownload(video.moduleKey, video.id));
        Outcome outcome;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            wait(manager.startDownload(video));
            if (manager.isDownloaded(video.moduleKey, video.id) || outcome.resumes >= 100000)
                break;
            ++outcome.resumes;
        }
        outcome.seconds = clock.nsecsElapsed() / 1e9;
        outcome.completed = manager.isDownloaded(video.moduleKey, video.id);
        outcome.exact = sameContent(source, target);
        return outcome;
    };

    // Uncut through the same proxy: one warm-up, then the median of three.
    proxy.setFault({});
    download();
    Figures uncut;
    for (int i = 0; i < 3; ++i) {
        const Outcome outcome = download();
        if (!outcome.completed || !outcome.exact || outcome.resumes != 0)
            fail(QStringLiteral("an uncut download did not end byte-exact"));
        uncut.add(outcome.seconds);
        std::printf("uncut %d: %.2f s\n", i + 1, outcome.seconds);
    }
    const double uncutSeconds = uncut.median();

    QRandomGenerator random(seed);
    proxy.setFaultPlan([&random](int) {
        FaultProxy::Fault fault;
        fault.cutAfter = random.bounded(qint64(64 * 1024), qint64(8 * MiB) + 1);
        return fault;
    });
    int exact = 0, withinGoal = 0;
    Figures resumes, seconds;
    for (int i = 0; i < runs; ++i) {
        const Outcome outcome = download();
        const double goal = 1.5 * uncutSeconds + outcome.resumes;
        exact += outcome.completed && outcome.exact;
        withinGoal += outcome.seconds <= goal;
        resumes.add(outcome.resumes);
        seconds.add(outcome.seconds);
        std::printf("run %2d: %s, %s, %3d resumes, %6.2f s (goal %.2f s)%s\n", i + 1,
                    outcome.completed ? "completed" : "NOT completed", outcome.exact ? "byte-exact" : "DIFFERS",
                    outcome.resumes, outcome.seconds, goal, outcome.seconds <= goal ? "" : "  OVER");
        std::fflush(stdout);
    }
    wait(manager.deleteDownload(video.moduleKey, video.id));

    std::printf("\ndrop scenario, %lld MiB, cuts at 64 KiB..8 MiB, seed %u:\n", size / MiB, seed);
    std::printf("  completed byte-exact: %d of %d (goal: all)\n", exact, runs);
    std::printf("  resumes per run: median %.0f, most %.0f\n", resumes.median(), resumes.worst());
    std::printf("  time: uncut median %.2f s; cut median %.2f s, worst %.2f s; within 1.5x uncut + 1 s per resume: %d of %d\n",
                uncutSeconds, seconds.median(), seconds.worst(), withinGoal, runs);
    return exact == runs && withinGoal == runs ? 0 : 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArrayView(argv[1]) == "drop") {
        const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
        const qint64 size = (argc > 3 ? std::max(1, atoi(argv[3])) : 200) * MiB;
        const quint32 seed = argc > 4 ? quint32(strtoul(argv[4], nullptr, 10)) : QRandomGenerator::global()->generate();
        return runDrop(runs, size, seed);
    }
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const qint64 size = (argc > 2 ? std::max(1, atoi(argv[2])) : 1024) * MiB;

    const QString nginxProgram = ensureNginx();
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        fail(QStringLiteral("curl is missing"));

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString www = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(www);
    const QString source = www + QStringLiteral("/lecture.enc");
    const QString ours = dir.filePath(QStringLiteral("ours.enc"));
    const QString theirs = dir.filePath(QStringLiteral("curl.enc"));

    // The backend client reads its token from the store; a preferences file of our own keeps it empty.
    const QString prefsPath = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QSettings prefs(prefsPath, QSettings::IniFormat);
        prefs.setValue(QStringLiteral("device_persistent_fingerprint"), QStringLiteral("dev_linux_bench"));
    }
    PreferencesPlugin::install(prefsPath);

    std::printf("generating %lld MiB in %s...\n", size / MiB, qPrintable(dir.path()));
    std::fflush(stdout);
    generateSource(source, size);

    LocalNginx nginx(nginxProgram, www, dir.filePath(QStringLiteral("nginx")), freeLoopbackPort());
    const QString url = nginx.url(QStringLiteral("/lecture.enc"));
    std::printf("nginx: %s\n", qPrintable(url));

    // One unmeasured fetch each warms nginx, the page cache and the client's connection setup code.
    wait(ApiService::instance().downloadEncryptedVideo(CancelToken::create(), url, {}, ours));
    QFile::remove(ours);

    // curl to /dev/null is not the same work (no file written); it shows what the loopback link gives.
    enum Side { Ours, Curl, CurlToNull };
    Figures ourRate, curlRate, nullRate, growth;
    const bool peakResets = resetPeakRss();
    for (int i = 0; i < runs; ++i) {
        // Rotate the order so that no side always meets another's dirty pages.
        for (int step = 0; step < 3; ++step) {
            const Side side = Side((step + i) % 3);
            QFile::remove(ours);
            QFile::remove(theirs);
            QElapsedTimer clock;
            if (side == Ours) {
                const qint64 before = statusKiB("VmRSS");
                resetPeakRss();
                qint64 progressCalls = 0;
                clock.start();
                wait(ApiService::instance().downloadEncryptedVideo(
                    CancelToken::create(), url, [&progressCalls](qint64, qint64) { ++progressCalls; }, ours));
                const double seconds = clock.nsecsElapsed() / 1e9;
                const double grownMiB = (statusKiB("VmHWM") - before) / 1024.0;
                if (!sameContent(source, ours))
                    fail(QStringLiteral("our copy differs from the source"));
                ourRate.add(size / double(MiB) / seconds);
                growth.add(grownMiB);
                std::printf("run %d ours:         %.2f s, %5.0f MiB/s, peak RSS growth %.1f MiB, %lld progress calls\n",
                            i + 1, seconds, size / double(MiB) / seconds, grownMiB, progressCalls);
            } else {
                const QString output = side == Curl ? theirs : QStringLiteral("/dev/null");
                clock.start();
                const int code = run(curl, {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("--noproxy"),
                                            QStringLiteral("*"), QStringLiteral("-o"), output, url});
                const double seconds = clock.nsecsElapsed() / 1e9;
                if (code != 0 || (side == Curl && !sameContent(source, theirs)))
                    fail(QStringLiteral("curl failed or its copy differs from the source"));
                (side == Curl ? curlRate : nullRate).add(size / double(MiB) / seconds);
                std::printf("run %d curl%s %.2f s, %5.0f MiB/s\n", i + 1,
                            side == Curl ? ":        " : " to null:", seconds, size / double(MiB) / seconds);
            }
            std::fflush(stdout);
        }
    }
    QFile::remove(ours);
    QFile::remove(theirs);

    const double ratio = ourRate.median() / curlRate.median();
    std::printf("\nmedian of %d runs, %lld MiB: ours %.0f MiB/s, curl %.0f MiB/s, ratio ours/curl %.2f (goal >= 0.9)\n",
                runs, size / MiB, ourRate.median(), curlRate.median(), ratio);
    std::printf("link alone (curl to /dev/null): %.0f MiB/s, ours reaches %.2f of it\n", nullRate.median(),
                ourRate.median() / nullRate.median());
    std::printf("peak RSS growth during our transfer: worst %.1f MiB (goal < 64 MiB)%s\n", growth.worst(),
                peakResets ? "" : " [VmHWM could not be reset: figure is since start]");
    return 0;
}
