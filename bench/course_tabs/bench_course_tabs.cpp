// The Downloads and Live Stream tabs over the 200 x 100 course of the curriculum benchmark, in a
// 1280x800 window, against a bare ListView of the same 20,000 rows of plain text in the same run:
//   - from the tab's selection (curriculum loaded) to its first frame, and to the first frame that
//     shows the list again after the visit's own curriculum reload;
//   - the 99th percentile frame interval while the list scrolls from top to bottom with every card
//     expanded (the same number of rows per frame for every list), and its ratio to the bare ListView's
//     (goal: at most 1.5);
//   - a search keystroke: to the frame that shows its result, and the UI thread's longest stall
//     meanwhile (goal: under 16 ms);
//   - ten transfers at full loopback speed from a local nginx while the Downloads tab shows them: the
//     UI thread's longest stall (goal: none over 16 ms).
// Beside the stalls: the same meter over the bare list redrawn for 3 s (what the machine's load alone
// costs), and the slowest events the UI thread handled meanwhile (receiver class and event type; 1 on
// the window is a frame's polish and sync, 6 a key, 43 a queued call such as a resumed transfer).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_course_tabs [MiB per transfer, default 100]
// nginx-light is installed with apt-get when missing (root only).

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "listmodels/module_card_list_model.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "services/download_manager.h"
#include "support/await_task.h"
#include "support/test_preferences.h"
#include "velcarion_app.h"

#include "../support/bench_tools.h"
#include "../support/big_curriculum.h"
#include "support/local_nginx.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <unistd.h>

using namespace velcarion;
using namespace velcarion::bench;
using namespace velcarion::test;

namespace {

constexpr int transferCount = 10;
constexpr int rowsPerFrame = 20;

// Frame presentations, as the UI thread's clock sees them.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow *window)
    {
        m_clock.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            QMutexLocker lock(&m_mutex);
            m_frames.push_back(m_clock.nsecsElapsed());
        }, Qt::DirectConnection);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    int count()
    {
        QMutexLocker lock(&m_mutex);
        return int(m_frames.size());
    }
    // The first frame presented after time t (ns), waiting for it; -1 when none came in 5 s.
    qint64 firstAfter(qint64 t, QQuickWindow *window)
    {
        qint64 found = -1;
        spinUntil([&] {
            window->update();
            QMutexLocker lock(&m_mutex);
            for (qint64 f : m_frames)
                if (f > t) {
                    found = f;
                    return true;
                }
            return false;
        }, 5000);
        return found;
    }
    void waitFrames(QQuickWindow *window, int n)
    {
        const int target = count() + n;
        spinUntil([&] {
            window->update();
            return count() >= target;
        }, 5000);
    }

private:
    QElapsedTimer m_clock;
    QMutex m_mutex;
    std::vector<qint64> m_frames;
};

// Times each event the UI thread handles at the top of its loop, and keeps the slowest while armed:
// what held the thread when a stall shows.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;

    void arm()
    {
        m_slowest.clear();
        m_kinds.clear();
        m_armed = true;
    }
    // The event kinds that took the UI thread's time since arm(), busiest first: count and total.
    QStringList busiest() const
    {
        std::vector<std::pair<Kind, std::pair<qint64, qint64>>> kinds(m_kinds.begin(), m_kinds.end());
        std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.second.second > b.second.second; });
        QStringList lines;
        for (const auto &[kind, figures] : kinds)
            lines << QStringLiteral("%1 x %2: %3 ms").arg(figures.first).arg(describe(kind)).arg(figures.second / 1e6, 0, 'f', 1);
        return lines;
    }
    // The slowest events since arm(), slowest first.
    QStringList disarm()
    {
        m_armed = false;
        std::sort(m_slowest.begin(), m_slowest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        QStringList lines;
        for (const auto &[ns, what] : m_slowest)
            lines << QStringLiteral("%1 ms %2").arg(ns / 1e6, 0, 'f', 1).arg(what);
        return lines;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_armed || m_depth > 0 || QThread::currentThread() != thread())
            return QGuiApplication::notify(receiver, event);
        // Taken before: the event may delete its receiver.
        const Kind kind{receiver->metaObject()->className(), int(event->type())};
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QGuiApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --m_depth;
        auto &figures = m_kinds[kind];
        ++figures.first;
        figures.second += ns;
        if (ns > 4'000'000) {
            m_slowest.push_back({ns, describe(kind)});
            if (m_slowest.size() > 200) {
                std::sort(m_slowest.begin(), m_slowest.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
                m_slowest.resize(20);
            }
        }
        return handled;
    }

private:
    using Kind = std::pair<const char *, int>; // receiver class, event type
    static QString describe(const Kind &kind)
    {
        return QStringLiteral("%1 event %2").arg(QString::fromLatin1(kind.first)).arg(kind.second);
    }

    bool m_armed = false;
    int m_depth = 0;
    std::vector<std::pair<qint64, QString>> m_slowest;
    std::map<Kind, std::pair<qint64, qint64>> m_kinds; // count, total ns
};

// CPU time (ms) of this process's threads by thread name, from /proc: what the transfers cost
// beside the UI thread (the render thread competes for the same cores).
std::map<QString, double> threadCpuMs()
{
    std::map<QString, double> times;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = file.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        QString name = QString::fromLatin1(stat.mid(open + 1, close - open - 1));
        name.remove(QRegularExpression(QStringLiteral("[0-9:]+$"))); // one line per kind of thread
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 12)
            times[name] += (fields[11].toDouble() + fields[12].toDouble()) * tick; // utime, stime
    }
    return times;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// By the item tree: pages made by loaders and lists have no object parent.
QQuickItem *find(QQuickWindow *window, const char *name)
{
    QList<QQuickItem *> queue{window->contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem *next = queue.takeFirst();
        if (next->objectName() == QLatin1String(name))
            return next;
        queue << next->childItems();
    }
    return nullptr;
}

QObject *tabState(QQuickWindow *window)
{
    QQuickItem *tab = find(window, "tab");
    return tab ? tab->property("screenState").value<QObject *>() : nullptr;
}

void select(QObject *root, int page)
{
    root->setProperty("page", page);
}

// Scrolls list from its first row to its last, rowsPerFrame rows a frame; the frame intervals in ms.
std::vector<double> scrollThrough(QQuickWindow *window, FrameClock &frames, QQuickItem *list)
{
    const int rows = list->property("count").toInt();
    std::vector<double> intervals;
    qint64 last = frames.firstAfter(frames.now(), window);
    for (int row = 0; row < rows; row += rowsPerFrame) {
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
        const qint64 next = frames.firstAfter(last, window);
        if (next < 0)
            break;
        intervals.push_back((next - last) / 1e6);
        last = next;
    }
    return intervals;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TimedApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures appear as they are measured
    const qint64 transferSize = (argc > 1 ? std::max(1, atoi(argv[1])) : 100) * MiB;

    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    installTestPreferences(dir, QStringLiteral("dev_linux_bench_tabs"));
    const QString documents = dir.filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    BinaryMessenger::instance().setHandler(
        QString::fromLatin1(channels::documentsFolder),
        [documents](const QString &method, const QVariant &, const MethodResult &result) {
            if (method == QLatin1String("getDocumentsPath"))
                result.success(documents);
            else
                result.notImplemented();
        });

    // Ten lecture files of the first module come from nginx, the rest of the course from the server.
    const QString www = dir.filePath(QStringLiteral("www"));
    QDir().mkpath(www);
    std::printf("generating %d files of %lld MiB...\n", transferCount, transferSize / MiB);
    std::fflush(stdout);
    for (int i = 0; i < transferCount; ++i)
        generateSource(www + QStringLiteral("/lecture_%1.enc").arg(i), transferSize);
    LocalNginx nginx(ensureNginx(), www, dir.filePath(QStringLiteral("nginx")), freeLoopbackPort());

    Json curriculum = bigCurriculum();
    for (int i = 0; i < transferCount; ++i)
        curriculum["modules"][0]["videos"][i]["downloadUrl"] =
            nginx.url(QStringLiteral("/lecture_%1.enc").arg(i)).toStdString();

    ServerThread server;
    SettingsValues values = Settings::get();
    values.platformBaseUrl = server.base();
    Settings::override(values);
    server.on("GET", QStringLiteral("/api/v1/app/drm/curriculum"), ScriptedAnswer::json(200, curriculum));
    server.on("GET", QStringLiteral("/api/v1/app/entitlements"),
              ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", true}, {"hasOfflineDrmAccess", true}}));

    VelcarionApp root(nullptr);
    awaitTask(root.authProvider()->refreshEntitlements());
    awaitTask(root.curriculumProvider()->loadCurriculum(), 60000);
    awaitTask(DownloadManager::instance().init());

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Velcarion
        ApplicationWindow {
            width: 1280; height: 800; visible: true
            property int page: -1 // 0 Downloads, 1 Live Stream, 2 the bare list
            Loader {
                anchors.fill: parent
                sourceComponent: page === 0 ? downloads : page === 1 ? stream : page === 2 ? bare : null
            }
            Component { id: downloads; CourseDownloadsScreen { objectName: "tab" } }
            Component { id: stream; OnlineStreamScreen { objectName: "tab" } }
            Component {
                id: bare
                ListView {
                    objectName: "moduleList"
                    model: 20000
                    delegate: Label {
                        required property int index
                        width: ListView.view.width
                        padding: 12
                        text: "Lecture " + (index + 1) + ": Moving averages in practice, part " + (index % 7 + 1)
                    }
                }
            }
            ShellOverlayHost { anchors.fill: parent }
        })");
    if (engine.rootObjects().isEmpty())
        fail(QStringLiteral("the window did not load"));
    QObject *rootObject = engine.rootObjects().first();
    auto *window = qobject_cast<QQuickWindow *>(rootObject);
    if (!QTest::qWaitForWindowExposed(window))
        fail(QStringLiteral("the window was not shown"));
    FrameClock frames(window);
    frames.waitFrames(window, 3);

    auto listOf = [&] { return find(window, "moduleList"); };
    // A tab reloads the curriculum after its first frame: the list that counts is the one after that.
    auto waitForList = [&] {
        spinUntil([&] { return !tabState(window) || tabState(window)->property("loading").toBool(); }, 5000);
        spinUntil([&] {
            QObject *state = tabState(window);
            return listOf() && (!state || !state->property("loading").toBool());
        }, 60000);
    };

    // 1. Selection to the first frame, and to the list after the visit's reload.
    const char *names[] = {"Downloads", "Live Stream"};
    for (int page : {0, 1}) {
        select(rootObject, -1);
        frames.waitFrames(window, 3);
        const qint64 start = frames.now();
        select(rootObject, page);
        // A frame already on its way when the tab was built cannot show it.
        const qint64 first = frames.firstAfter(frames.now(), window);
        waitForList();
        const qint64 shown = frames.firstAfter(frames.now(), window);
        std::printf("%-11s tab: first frame %.1f ms after selection; list shown again after the visit's reload %.1f ms\n",
                    names[page], (first - start) / 1e6, (shown - start) / 1e6);
    }

    // 2. Scrolling top to bottom, every card expanded.
    double bareP99 = 0;
    std::vector<std::pair<const char *, double>> p99s;
    for (int page : {2, 0, 1}) {
        select(rootObject, -1);
        frames.waitFrames(window, 2);
        select(rootObject, page);
        waitForList();
        if (QObject *state = tabState(window))
            qobject_cast<ModuleCardListModel *>(state->property("cards").value<QObject *>())->expandAll();
        frames.waitFrames(window, 5);
        const std::vector<double> intervals = scrollThrough(window, frames, listOf());
        const double p99 = percentile(intervals, 0.99);
        std::printf("scroll %-11s: %zu frames, median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                    page == 2 ? "bare list" : names[page], intervals.size(), percentile(intervals, 0.5), p99,
                    percentile(intervals, 1.0));
        if (page == 2)
            bareP99 = p99;
        else
            p99s.push_back({names[page], p99});
    }
    for (const auto &[name, p99] : p99s)
        std::printf("p99 ratio %-11s / bare list: %.2f (goal <= 1.5)\n", name, p99 / bareP99);

    // The floor the stall figures below stand on: the bare list redrawn continuously for 3 s. Frames
    // hold the UI thread while the render thread takes the scene, which a busy machine stretches.
    {
        select(rootObject, -1);
        frames.waitFrames(window, 2);
        select(rootObject, 2);
        frames.waitFrames(window, 5);
        StallMeter idle;
        QElapsedTimer span;
        span.start();
        idle.start();
        app.arm();
        spinUntil([&] {
            window->update();
            return span.elapsed() > 3000;
        }, 5000);
        std::printf("bare list redrawn for 3 s: UI thread's longest stall %.1f ms\n", idle.stopMs());
        for (const QString &line : app.disarm().mid(0, 3))
            std::printf("  slowest: %s\n", qPrintable(line));
    }

    // 3. Search keystrokes in the Downloads tab: typing "risk", then erasing it.
    select(rootObject, -1);
    frames.waitFrames(window, 2);
    select(rootObject, 0);
    waitForList();
    frames.waitFrames(window, 5);
    QQuickItem *field = find(window, "searchField");
    field->forceActiveFocus();
    StallMeter stalls;
    std::vector<double> toFrame, stall;
    auto keystroke = [&](Qt::Key key, char text) {
        frames.waitFrames(window, 2);
        stalls.start();
        const qint64 start = frames.now();
        if (text)
            QTest::keyClick(window, text);
        else
            QTest::keyClick(window, key);
        // The card list applies the change in the next turn; the frame after that shows it.
        QCoreApplication::processEvents();
        const qint64 shown = frames.firstAfter(frames.now(), window);
        toFrame.push_back((shown - start) / 1e6);
        frames.waitFrames(window, 1);
        stall.push_back(stalls.stopMs());
    };
    app.arm();
    for (char c : {'r', 'i', 's', 'k'})
        keystroke(Qt::Key_unknown, c);
    for (int i = 0; i < 4; ++i)
        keystroke(Qt::Key_Backspace, 0);
    std::printf("search keystroke to its frame: median %.1f ms, worst %.1f ms; UI thread's longest stall: worst %.1f ms (goal < 16)\n",
                percentile(toFrame, 0.5), percentile(toFrame, 1.0), percentile(stall, 1.0));
    for (const QString &line : app.disarm().mid(0, 5))
        std::printf("  slowest: %s\n", qPrintable(line));

    // 4. Ten transfers while the Downloads tab shows them (the first card's first ten rows).
    auto *cards = qobject_cast<ModuleCardListModel *>(tabState(window)->property("cards").value<QObject *>());
    auto &downloads = DownloadManager::instance();
    QElapsedTimer clock;
    clock.start();
    const std::map<QString, double> cpuBefore = threadCpuMs();
    stalls.start();
    app.arm();
    for (int row = 1; row <= transferCount; ++row)
        QMetaObject::invokeMethod(tabState(window), "download", Q_ARG(int, row));
    spinUntil([&] {
        window->update();
        for (int row = 1; row <= transferCount; ++row) {
            const VideoItem video = cards->lectureAt(row);
            if (downloads.isTransferRunning(video.moduleKey, video.id) || !downloads.getItem(video.moduleKey, video.id))
                return false;
        }
        return true;
    }, 600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double worst = stalls.stopMs();
    const QStringList busiest = app.busiest();
    std::vector<std::pair<double, QString>> cpu;
    for (const auto &[name, ms] : threadCpuMs()) {
        const auto before = cpuBefore.find(name);
        cpu.push_back({ms - (before == cpuBefore.end() ? 0.0 : before->second), name});
    }
    std::sort(cpu.begin(), cpu.end(), std::greater<>());
    const QStringList slowest = app.disarm();
    int completed = 0;
    for (int row = 1; row <= transferCount; ++row) {
        const VideoItem video = cards->lectureAt(row);
        const auto item = downloads.getItem(video.moduleKey, video.id);
        if (item && item->status == DownloadStatus::Completed
            && sameContent(www + QStringLiteral("/lecture_%1.enc").arg(row - 1), item->localEncPath))
            ++completed;
    }
    std::printf("%d transfers of %lld MiB: %d complete and byte-identical in %.1f s (%.0f MiB/s together); "
                "UI thread's longest stall %.1f ms (goal: none over 16)\n",
                transferCount, transferSize / MiB, completed, seconds, transferCount * transferSize / double(MiB) / seconds,
                worst);
    for (const QString &line : slowest.mid(0, 5))
        std::printf("  slowest: %s\n", qPrintable(line));
    for (const QString &line : busiest.mid(0, 6))
        std::printf("  busiest: %s\n", qPrintable(line));
    QStringList cpuLines;
    for (size_t i = 0; i < std::min<size_t>(cpu.size(), 8); ++i)
        cpuLines << QStringLiteral("%1 %2 ms").arg(cpu[i].second).arg(cpu[i].first, 0, 'f', 0);
    std::printf("  CPU by thread: %s\n", qPrintable(cpuLines.join(QStringLiteral(", "))));
    return 0;
}
