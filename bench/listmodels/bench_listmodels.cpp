// QML ListViews (offscreen, software scene graph) over the download manager's 20,000 items and a
// course of 200 modules x 100 lectures, measured on the UI thread:
//   - one download progress report: the time of the events that carried one, against those that did
//     not (the same network reads and file writes without a report), and the delegates it rebuilt,
//   - one search keystroke: setSearchQuery and the views following it, with and without the frame,
//   - reading the completed downloads and their total size.
// Goals: a progress report under 0.5 ms with no delegate rebuilt, a keystroke under 16 ms.
//
//   ninja -C build bench_listmodels && QT_QPA_PLATFORM=offscreen build/bin/bench_listmodels
//
// The same file builds against the code before the item models (the lists were QVariantList
// properties then); it picks its views by what the library offers.

#include "integration/downloads/download_test_env.h"

#include "../support/big_curriculum.h"

#include "models/video_item.h"
#include "providers/curriculum_provider.h"
#include "services/download_manager.h"

#if __has_include("listmodels/download_list_model.h")
// The define is set only when the list-model header can be included, and it picks the QML views,
// the CurriculumProvider constructor and how the completed count is read below.
#define WITH_ITEM_MODELS 1
#include "listmodels/completed_downloads_model.h"
#include "listmodels/download_list_model.h"
#endif

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cstdio>

using namespace velcarion;
using namespace velcarion::test;
using velcarion::bench::bigCurriculum;
using velcarion::bench::lecturesPerModule;

namespace {

// Half of these items are written as completed, so step 3 expects at least 10,000 completed
// downloads.
constexpr int downloadCount = 20000;

// Times every outermost event delivery; marks those during which the manager told its listeners.
class TimedApp : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    // Only the outermost delivery is timed, so the time of events sent from inside a handler is
    // counted in the event that caused them and not a second time.
    bool notify(QObject *receiver, QEvent *event) override
    {
        // A nested delivery is passed straight through and only restores the depth, so told and
        // the lists stay as the outer delivery left them.
        if (depth++ > 0) {
            const bool done = QGuiApplication::notify(receiver, event);
            --depth;
            return done;
        }
        // told is cleared before each outermost event; the DownloadManager::changed handler in
        // main sets it during the delivery, and that files the event's time under withReport.
        told = false;
        QElapsedTimer clock;
        clock.start();
        const bool done = QGuiApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        --depth;
        // Times are kept only while main sets recording, which is around the one running download.
        if (recording)
            (told ? withReport : withoutReport).append(ms);
        return done;
    }
    // depth counts the deliveries in progress: 0 outside notify, 1 in the outermost one.
    int depth = 0;
    bool told = false;
    bool recording = false;
    QList<double> withReport, withoutReport;
};

// QML calls created() from each delegate's Component.onCompleted, so count is the number of
// delegates built; main compares it before and after the download.
class Counter : public QObject {
    Q_OBJECT
public:
    // When the NO_FLAT environment variable is set, the search list view gets a null model
    // (item-model views only).
    Q_PROPERTY(bool noFlat MEMBER noFlat CONSTANT)
    Q_INVOKABLE void created() { ++count; }
    // Read once when the Counter is constructed; CONSTANT tells QML the value never changes.
    bool noFlat = qEnvironmentVariableIsSet("NO_FLAT");
    // When NO_CARDS is set, the module list view gets a null model (item-model views only).
    Q_PROPERTY(bool noCards MEMBER noCards CONSTANT)
    bool noCards = qEnvironmentVariableIsSet("NO_CARDS");
    // Grows only through created().
    int count = 0;
};

// values is taken by copy, so sorting leaves the caller's list in its order. For an even count it
// returns the upper middle value: 10 values give index 5, the sixth smallest. An empty list gives
// 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // For an odd count this is the true middle, e.g. 5 values give index 2.
    return values[values.size() / 2];
}
// Search keystrokes, each timed: the call alone, then (with a view) with the events it queued, and
// with the frame that shows it.
struct KeystrokeTimes {
    // All three are read from one clock started before the call, so settled includes call, and
    // framed includes settled.
    QList<double> call, settled, framed;
};
// With a null view only call is filled, and settled and framed stay empty.
KeystrokeTimes typeSearch(CurriculumProvider &curriculum, const QStringList &texts, QQuickView *view)
{
    KeystrokeTimes times;
    for (const QString &text : texts) {
        QElapsedTimer clock;
        clock.start();
        // Each text replaces the previous query, so the texts play as a sequence of keystrokes
        // rather than separate searches.
        curriculum.setSearchQuery(text);
        times.call << clock.nsecsElapsed() / 1e6;
        if (!view)
            continue;
        // Runs the events that the query change queued, such as the views following the models, so
        // settled covers the keystroke as the UI sees it.
        QCoreApplication::processEvents();
        times.settled << clock.nsecsElapsed() / 1e6;
        // grabWindow renders a frame and reads it back synchronously, so framed includes painting
        // the changed lists.
        view->grabWindow();
        times.framed << clock.nsecsElapsed() / 1e6;
    }
    return times;
}

// Gives 0 for an empty list, matching median.
double worst(const QList<double> &values) { return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end()); }

// The views: a row of lists over the manager's and the curriculum's lists.
const char *viewsHead = R"(
import QtQuick
Row {
    id: root
    required property QtObject downloads
    property QtObject downloadModel
    property QtObject completedModel
    required property QtObject curriculum
    required property QtObject counter
    width: 1200; height: 900
)";

#ifdef WITH_ITEM_MODELS
// Four reusing ListViews: downloads, completed downloads, modules and the sectioned search
// results. The required properties are model roles, so a progress change should reach only the
// roles that changed.
const char *viewsBody = R"(    ListView {
        width: 300; height: root.height; reuseItems: true
        model: root.downloadModel
        delegate: Text {
            required property string title
            required property real progress
            required property string speedText
            height: 36; text: title + " " + Math.floor(progress * 100) + "% " + speedText
            Component.onCompleted: root.counter.created()
        }
    }
    ListView {
        width: 300; height: root.height; reuseItems: true
        model: root.completedModel
        header: Text { text: root.downloads.completedCount + " lectures, " + root.downloads.totalDownloadedSizeBytes }
        delegate: Text {
            required property string title
            required property string sizeFormatted
            height: 36; text: title + " " + sizeFormatted
            Component.onCompleted: root.counter.created()
        }
    }
    ListView {
        width: 300; height: root.height; reuseItems: true
        model: root.counter.noCards ? null : root.curriculum.filteredModuleModel
        delegate: Text {
            required property int number
            required property string title
            required property int videoCount
            height: 48; text: number + " " + title + " " + videoCount + " Videos"
            Component.onCompleted: root.counter.created()
        }
    }
    ListView {
        width: 300; height: root.height; reuseItems: true
        model: root.counter.noFlat ? null : root.curriculum.searchModel
        section.property: "moduleKey"
        section.delegate: Text { required property string section; height: 30; text: section }
        delegate: Text {
            required property string title
            required property int downloadStatus
            required property real downloadProgress
            height: 36; text: title + " " + downloadStatus + " " + Math.floor(downloadProgress * 100)
            Component.onCompleted: root.counter.created()
        }
    }
}
)";
#else
// The list-property variant has only three views, and the first two both show
// downloads.completedDownloads. Delegates read fields through modelData, so any change to the list
// hands the view a new list.
const char *viewsBody = R"(    ListView {
        width: 300; height: root.height
        model: root.downloads.completedDownloads
        delegate: Text {
            required property var modelData
            height: 36; text: modelData.title + " " + Math.floor(modelData.progress * 100) + "% " + modelData.speedText
            Component.onCompleted: root.counter.created()
        }
    }
    ListView {
        width: 300; height: root.height
        model: root.downloads.completedDownloads
        header: Text { text: root.downloads.completedDownloads.length + " lectures, " + root.downloads.totalDownloadedSizeBytes }
        delegate: Text {
            required property var modelData
            height: 36; text: modelData.title + " " + modelData.sizeFormatted
            Component.onCompleted: root.counter.created()
        }
    }
    ListView {
        width: 300; height: root.height
        model: root.curriculum.filteredModules
        delegate: Text {
            required property var modelData
            required property int index
            height: 48; text: (index + 1) + " " + modelData.title + " " + modelData.videos.length + " Videos"
            Component.onCompleted: root.counter.created()
        }
    }
}
)";
#endif

} // namespace

int main(int argc, char **argv)
{
    // Must come before any QQuickWindow is created. The software scene graph lets the offscreen
    // platform render and grab frames without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Because this object is the application, every event delivery passes through its notify.
    TimedApp app(argc, argv);
    DownloadTestEnv env;

    // 20,000 items in the index, every other one completed, each with its (small) file.
    QDir().mkpath(env.storagePath());
    // The index is written to secure storage before manager.init(), so init loads all 20,000
    // items.
    Json index = Json::array();
    for (int i = 0; i < downloadCount; ++i) {
        // Consecutive ids share a module: if lecturesPerModule is 100, ids 0 to 99 go to module_0
        // and id 250 to module_2.
        const QString subject = QStringLiteral("module_%1").arg(i / lecturesPerModule);
        const QString id = QString::number(i);
        const QString path = env.lecturePath(subject + QLatin1Char('_') + id);
        // Each item gets a one-byte file at its localEncPath.
        DownloadTestEnv::writeFile(path, QByteArray(1, 'x'));
        // Even indices are completed and odd ones paused at half, so 10,000 items are completed.
        const bool completed = i % 2 == 0;
        index.push_back(Json{{"videoId", toStd(id)},
                             {"subject", toStd(subject)},
                             {"title", "Lecture " + std::to_string(i)},
                             {"filename", "f.mp4"},
                             {"durationSeconds", 600},
                             {"status", completed ? "completed" : "paused"},
                             {"progress", completed ? 1.0 : 0.5},
                             {"downloadedBytes", 1000000 + i},
                             {"totalBytes", completed ? 1000000 + i : 2000000},
                             {"localEncPath", toStd(path)},
                             {"downloadedAt", nullptr}});
    }
    DownloadTestEnv::wait(SecureStorageService::write(QStringLiteral("offline_download_index"), toQ(index.dump())), 120000);
    DownloadManager &manager = DownloadManager::instance();
    DownloadTestEnv::wait(manager.init(), 120000);

    // The provider's curriculum request is answered with the large generated curriculum.
    env.server.on("GET", QStringLiteral("/api/v1/app/drm/curriculum"), ScriptedAnswer::json(200, bigCurriculum()));
#ifdef WITH_ITEM_MODELS
    CurriculumProvider curriculum(&manager, nullptr);
#else
    CurriculumProvider curriculum;
#endif
    DownloadTestEnv::wait(curriculum.loadCurriculum(), 120000);
    std::printf("%s: %d download items, %lld modules x %d lectures\n",
#ifdef WITH_ITEM_MODELS
                "item models",
#else
                "QVariantList properties",
#endif
                manager.items().size() > 0 ? int(manager.items().size()) : 0,
                static_cast<long long>(curriculum.modules().size()), lecturesPerModule);

    // The search alone, before any view exists.
    {
        // Measures setSearchQuery with no views attached. The empty strings clear the filter
        // between runs.
        const QList<double> bare = typeSearch(curriculum, {"m", "mo", "mov", "", "part 3", ""}, nullptr).call;
        std::printf("search keystroke without views: median %.2f ms, worst %.2f ms\n", median(bare), worst(bare));
    }

    Counter counter;
    // downloads, curriculum and counter match the required properties in viewsHead. The two model
    // properties are optional and are filled only with the item models.
    QVariantMap viewInputs{{QStringLiteral("downloads"), QVariant::fromValue<QObject *>(&manager)},
                           {QStringLiteral("curriculum"), QVariant::fromValue<QObject *>(&curriculum)},
                           {QStringLiteral("counter"), QVariant::fromValue<QObject *>(&counter)}};
#ifdef WITH_ITEM_MODELS
    DownloadListModel downloadModel(manager);
    CompletedDownloadsModel completedModel(&downloadModel);
    viewInputs.insert(QStringLiteral("downloadModel"), QVariant::fromValue<QObject *>(&downloadModel));
    viewInputs.insert(QStringLiteral("completedModel"), QVariant::fromValue<QObject *>(&completedModel));
#endif
    QQuickView view;
    view.setInitialProperties(viewInputs);
    QTemporaryDir qmlDir;
    const QString qmlPath = qmlDir.filePath(QStringLiteral("Views.qml"));
    DownloadTestEnv::writeFile(qmlPath, QByteArray(viewsHead) + viewsBody);
    view.setSource(QUrl::fromLocalFile(qmlPath));
    // The benchmark stops if the QML cannot be loaded, for example when a role named by a required
    // property does not exist.
    if (view.status() != QQuickView::Ready) {
        for (const QQmlError &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.show();
    // The first grab builds the visible delegates, so the ten timed grabs after it measure idle
    // frames only.
    view.grabWindow();
    QElapsedTimer frameClock;
    QList<double> idleFrames;
    for (int i = 0; i < 10; ++i) {
        frameClock.start();
        view.grabWindow();
        idleFrames << frameClock.nsecsElapsed() / 1e6;
    }
    std::printf("idle frame (render and grab, software): median %.2f ms\n", median(idleFrames));

    // 1. Progress reports of one running transfer (about two per second).
    // Only the reports of a running transfer count (a speed sample); its start and end write the index.
    QObject::connect(&manager, &DownloadManager::changed, [&] {
        // The lookup targets the running download. A report counts only while it is downloading
        // with a speed text, so its start and end, which write the index, do not set told.
        const std::optional<DownloadItem> item = manager.getItem(QStringLiteral("module_0"), QStringLiteral("run"));
        if (item && item->status == DownloadStatus::Downloading && !item->speedText.isEmpty())
            app.told = true;
    });
    // Let the views finish building what they build after the first frame.
    DownloadTestEnv::spinUntil([] { return false; }, 1000);
    view.grabWindow();
    // The route serves a generated 40 MiB body with range support.
    env.server.on("GET", "/v/run", ScriptedAnswer::generated(40 * 1024 * 1024).withRanges().withParts(65536, 5));
    const VideoItem running(QStringLiteral("run"), QStringLiteral("Running"), QStringLiteral("r.mp4"), 600,
                            QStringLiteral("/v/run"), QString(), QStringLiteral("module_0"));
    // The goal is that no delegate is created between here and the end of the download.
    const int delegatesBefore = counter.count;
    int reports = 0;
    QObject::connect(&manager, &DownloadManager::changed, [&] { ++reports; });
    // recording is on only while the download runs, so the lists hold events from the transfer
    // alone.
    app.recording = true;
    DownloadTestEnv::wait(manager.startDownload(running), 120000);
    app.recording = false;
    std::printf("progress report: %d reports (with start and end); events carrying one: median %.3f ms, worst %.3f ms;\n"
                "  events without one: median %.3f ms; delegates created meanwhile: %d\n",
                reports, median(app.withReport), worst(app.withReport), median(app.withoutReport),
                counter.count - delegatesBefore);

    // 2. Search keystrokes: typing "moving" one letter at a time, then clearing it.
    const QStringList typed = {"m", "mo", "mov", "movi", "movin", "moving", "movin", "", " t", " tr", "part 3", ""};
    // The sequence includes a backspace ("movin" after "moving") and clears, so both narrowing and
    // widening the filter are timed.
    const KeystrokeTimes times = typeSearch(curriculum, typed, &view);
    const QList<double> &keystrokeCall = times.call, &keystroke = times.settled, &keystrokeWithFrame = times.framed;
    std::printf("search keystroke, the call alone: median %.2f ms, worst %.2f ms\n", median(keystrokeCall),
                worst(keystrokeCall));
    std::printf("search keystroke: median %.2f ms, worst %.2f ms; with the frame: median %.2f ms, worst %.2f ms\n",
                median(keystroke), worst(keystroke), median(keystrokeWithFrame), worst(keystrokeWithFrame));

    // 3. Reading the completed downloads and their size, as a binding would.
    QList<double> readList, readSize;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer clock;
        clock.start();
#ifdef WITH_ITEM_MODELS
        // The count is read through the meta-object property system, as a QML binding would read
        // it. The list-property variant has to build the whole list to get its size.
        const int count = manager.property("completedCount").toInt();
#else
        const int count = int(manager.property("completedDownloads").toList().size());
#endif
        readList << clock.nsecsElapsed() / 1e6;
        clock.start();
        const qint64 size = manager.property("totalDownloadedSizeBytes").toLongLong();
        readSize << clock.nsecsElapsed() / 1e6;
        // This check requires at least the 10,000 completed items written above and a positive
        // total size. Otherwise it exits with 1 instead of reporting times for an empty list.
        if (count < downloadCount / 2 || size <= 0)
            return 1;
    }
    std::printf("reading the completed downloads: median %.3f ms, worst %.3f ms; their total size: median %.3f ms, "
                "worst %.3f ms\n",
                median(readList), worst(readList), median(readSize), worst(readSize));
    return 0;
}

#include "bench_listmodels.moc"
