// Start-up benchmark: time from starting the program to its first frame of the splash and of the
// sign-in screen (no stored session), side by side with a bare Qt Quick program that opens a
// Material window with one label; and the program's resident memory on the sign-in screen and on the
// main navigation (signed in with the demo account of an in-process platform emulator).
//   xvfb-run -a -s "-screen 0 1600x1000x24" <build>/bin/bench_startup [runs, default 10]
// Each run starts with a fresh home folder (no session); the QML cache folder is shared, as on a
// machine where the program has run before. The first run of each program is a warm-up, not counted.

#include "platform_emulator.h"

#include "monotonic_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <map>

using namespace velcarion;

namespace {


double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct RunResult {
    qint64 startNs = 0;
    std::map<QString, qint64> events; // event -> value
    bool ok = false;
    QByteArray errors;
};

// Runs program with args in a fresh home folder; the event loop keeps serving the emulator meanwhile.
RunResult runOnce(const QString &program, const QStringList &args, const QString &cacheDir)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
    env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    env.insert("XDG_CACHE_HOME", cacheDir);
    env.insert("QT_QUICK_CONTROLS_STYLE", "Material");
    QDir().mkpath(home.filePath("Documents"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    RunResult result;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    result.startNs = monotonicNs();
    process.start(program, args);
    loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            result.events[QString::fromLatin1(parts[0])] = parts[1].toLongLong();
    }
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.errors = process.readAllStandardError()
                    + QByteArray("\nexit status ") + QByteArray::number(int(process.exitStatus())) + " code "
                    + QByteArray::number(process.exitCode()) + " events";
    for (const auto &[event, value] : result.events)
        result.errors += ' ' + event.toLatin1() + '=' + QByteArray::number(value);
    return result;
}

double msSince(const RunResult &run, const char *event)
{
    auto it = run.events.find(QString::fromLatin1(event));
    return it == run.events.end() ? -1 : double(it->second - run.startNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QTemporaryDir work;
    emulator::EmulatorOptions options;
    options.port = 0;
    options.mediaDir = work.filePath("media");
    QDir().mkpath(options.mediaDir);
    emulator::PlatformEmulator platform(options);
    if (!platform.start()) {
        QTextStream(stderr) << "the platform emulator did not start\n";
        return 1;
    }
    const QString cacheDir = work.filePath("cache");
    const QStringList appArgs{"--base-url", platform.publicUrl(), "--sign-in", options.demoEmail, options.demoPassword};

    std::vector<double> bare, splash, login, rssLogin, rssFrame;
    for (int i = 0; i <= runs; ++i) {
        const RunResult b = runOnce(QStringLiteral(VELCARION_BARE_WINDOW), {}, cacheDir);
        const RunResult a = runOnce(QStringLiteral(VELCARION_STARTUP_PROBE), appArgs, cacheDir);
        if (!b.ok || !a.ok || msSince(b, "first-frame") < 0 || msSince(a, "splash") < 0 || msSince(a, "login") < 0
            || !a.events.count("rss-frame")) {
            QTextStream(stderr) << "run " << i << " failed\n" << (b.ok ? a.errors : b.errors).right(2000) << "\n";
            return 1;
        }
        if (i == 0)
            continue; // warm-up
        bare.push_back(msSince(b, "first-frame"));
        splash.push_back(msSince(a, "splash"));
        login.push_back(msSince(a, "login"));
        rssLogin.push_back(double(a.events.at("rss-login")) / 1024.0);
        rssFrame.push_back(double(a.events.at("rss-frame")) / 1024.0);
    }

    QTextStream out(stdout);
    out.setRealNumberNotation(QTextStream::FixedNotation);
    out.setRealNumberPrecision(1);
    out << "runs: " << runs << " each (median)\n";
    out << "bare Qt Quick window, exec to first frame:  " << median(bare) << " ms\n";
    out << "Velcarion, exec to first splash frame:      " << median(splash) << " ms\n";
    out << "Velcarion, exec to first sign-in frame:     " << median(login) << " ms\n";
    out.setRealNumberPrecision(2);
    out << "splash / bare:                              " << median(splash) / median(bare) << "x (goal <= 1.30x)\n";
    out.setRealNumberPrecision(1);
    out << "resident memory on the sign-in screen:      " << median(rssLogin) << " MiB\n";
    out << "resident memory on the main navigation:     " << median(rssFrame) << " MiB\n";
    return 0;
}
