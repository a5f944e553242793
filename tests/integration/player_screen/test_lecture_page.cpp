// The whole lecture page in a real window under Xvfb, driven by mouse and keyboard: real libmpv
// playing lectures made by ffmpeg, the platform as a loopback server, the real holders and the
// engine's own system channel (fullscreen). Pixels where the picture matters.

#include "screen_env.h"
#include "support/platform_paths.h"

#include "engine/engine_view_controller.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "player/media_player.h"
#include "player/mpv_library.h"
#include "platform/font_source.h"
#include "providers/notes_qa_provider.h"
#include "services/secure_storage_service.h"
#include "providers/theme_provider.h"
#include "listmodels/lecture_download_state.h"
#include "screens/lecture/lecture_form_state.h"
#include "screens/lecture/lecture_format.h"
#include "screens/lecture/video_player_screen_state.h"
#include "widgets/shell_overlay.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWheelEvent>

#include <mpv/client.h>

#include <algorithm>
#include <cmath>

using namespace velcarion;
using namespace velcarion::test;

namespace {

const QString subject = QStringLiteral("m3");
const qint64 slowDownloadBytes = 1000000;

VideoItem lecture(const QString &id)
{
    return VideoItem(id, QStringLiteral("Reading the Order Flow ") + id, id + QStringLiteral(".mp4"), 20,
                     QStringLiteral("/files/") + id + QStringLiteral(".mp4"), QString(), subject);
}

// Types text into whatever has the keyboard focus.
void typeText(QWindow *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

Json noteJson(const QString &id, const QString &title, double at)
{
    return Json{{"id", id.toStdString()},     {"subject", subject.toStdString()}, {"videoId", "v1"},
                {"videoTimestamp", at},       {"title", title.toStdString()},     {"content", "Body of " + title.toStdString()},
                {"createdAt", "2026-01-02T10:00:00Z"}};
}

// How far a pixel is from every blend of two colours (a text's antialiased edge over its background).
double distanceFromBlend(const QColor &pixel, const QColor &ground, const QColor &ink)
{
    const double d[3] = {ink.redF() - ground.redF(), ink.greenF() - ground.greenF(), ink.blueF() - ground.blueF()};
    const double p[3] = {pixel.redF() - ground.redF(), pixel.greenF() - ground.greenF(), pixel.blueF() - ground.blueF()};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double a = length > 0 ? std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length, 0.0, 1.0) : 0.0;
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        sum += (p[i] - a * d[i]) * (p[i] - a * d[i]);
    return std::sqrt(sum) * 255;
}

} // namespace

class LecturePageTest : public QObject, private LectureWindowCase {
    Q_OBJECT

private:
    QQuickItem *page() const { return lectureWindow->page(); }
    VideoPlayerScreenState *state() const { return lectureWindow->state(); }
    QQuickItem *part(const QString &name) const { return lectureWindow->part(name); }
    QString text(const QString &name) const { return lectureWindow->text(name); }
    bool shown(const QString &name) const { return lectureWindow->shown(name); }
    // The page, or its fullscreen view, holds the keyboard.
    bool pageHoldsKeys() const
    {
        QQuickItem *focused = window->activeFocusItem();
        for (QQuickItem *holder : {page(), part(QStringLiteral("fullscreenPage"))})
            if (holder && focused && (focused == holder || holder->isAncestorOf(focused)))
                return true;
        return false;
    }
    QString describeFocus() const
    {
        QQuickItem *focused = window->activeFocusItem();
        return focused ? QStringLiteral("the keyboard is with %1 \"%2\"")
                             .arg(QString::fromLatin1(focused->metaObject()->className()), focused->objectName())
                       : QStringLiteral("nothing has the keyboard");
    }
    QPoint centre(QQuickItem *item) const { return lectureWindow->centre(item); }
    void click(const QString &name) { QVERIFY2(lectureWindow->click(name), qPrintable(name)); }
    // Pointer activity over the video: the controls show.
    void wakeControls()
    {
        QQuickItem *area = part(QStringLiteral("videoArea"));
        const QPoint at = area->mapToScene(QPointF(area->width() * 0.1, area->height() * 0.2)).toPoint();
        QTest::mouseMove(window, at + QPoint(3, 0));
        QTest::mouseMove(window, at);
        QTRY_COMPARE(part(QStringLiteral("controlsLayer"))->opacity(), 1.0);
    }

    // LECTURE_SHOTS=<folder> keeps screenshots of the page for a person to look at.
    void snap(const QString &name)
    {
        if (qEnvironmentVariableIsSet("LECTURE_SHOTS"))
            window->grabWindow().save(qEnvironmentVariable("LECTURE_SHOTS") + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    void show(const VideoItem &video, bool offlineOnly = false)
    {
        lectureWindow->open(video, ModuleItem(subject, QStringLiteral("Order Flow Mastery"), 1, {video}), offlineOnly);
        QVERIFY(page());
        QVERIFY(state());
    }

    void playDownloaded(const QString &id)
    {
        const VideoItem video = lecture(id);
        env->download(video, m_redOverBlue);
        show(video);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        QVERIFY2(!state()->hasError(), qPrintable(state()->errorMessageText()));
        QTRY_VERIFY_WITH_TIMEOUT(state()->isPlaying() && state()->position() > 0.3, 15000);
    }

    // The lecture's page for an entitled student, loaded, its download not started; the download is
    // served in parts 300 ms apart and stalls half-way, so it runs until it is acted on.
    void showWithSlowDownload(const VideoItem &video)
    {
        env->entitle(true, false);
        env->server.on("GET", composedStreamPath, ScriptedAnswer::file(m_redOverBlue).withRanges());
        env->server.on("GET", video.downloadUrl,
                       ScriptedAnswer::generated(slowDownloadBytes).withParts(100000, 300).stallAfterBytes(slowDownloadBytes / 2));
        show(video);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        QCOMPARE(state()->downloadStatus(), DownloadStatus::Idle);
    }

    void streamNotes(const Json &notes) { env->server.on("GET", notesPath, ScriptedAnswer::json(200, notes)); }

private slots:
    void initTestCase() { startEnv(); }
    void cleanupTestCase() { endEnv(); }

    void init()
    {
        env->reset();
        env->server.on("GET", notesPath, ScriptedAnswer::json(200, Json::array()));
        env->server.on("GET", qaPath, ScriptedAnswer::json(200, Json::array()));
        // The engine answers the system channel (fullscreen) as in the program; no application
        // library is loaded: the test mounts the page itself.
        openWindow(LecturePageWindow::Engine::EngineView, QSize(1000, 900));
        QVERIFY(window);
    }

    void cleanup() { closeWindow(); }

    // The app bar's download indicator by the lecture's download, and the mode chip.
    void appBarDownloadForms_data()
    {
        QTest::addColumn<QString>("download"); // none, running, paused, failed, completed
        QTest::addColumn<QString>("indicator"); // the one shown, or "" for none
        QTest::newRow("none: the button") << "none" << "appBarDownloadButton";
        QTest::newRow("at 0.999: 99%") << "running" << "appBarDownloadProgress";
        QTest::newRow("paused: nothing") << "paused" << "";
        QTest::newRow("failed: nothing") << "failed" << "";
        QTest::newRow("completed: the pin") << "completed" << "appBarDownloadedIcon";
    }
    void appBarDownloadForms()
    {
        QFETCH(QString, download);
        QFETCH(QString, indicator);
        const VideoItem video = lecture(QStringLiteral("v1"));
        env->entitle(true, false);
        env->server.on("GET", composedStreamPath, ScriptedAnswer::file(m_redOverBlue).withRanges());
        if (download == QLatin1String("failed") || download == QLatin1String("completed")) {
            env->download(video, m_redOverBlue, download == QLatin1String("failed"));
        } else if (download != QLatin1String("none")) {
            // 999 of every 1000 bytes, then the server stalls: the transfer runs at 0.999. Parts
            // 600 ms apart, so each one is reported (reports come with a speed, 500 ms apart at most).
            env->server.on("GET", video.downloadUrl,
                           ScriptedAnswer::generated(1000000).withParts(333000, 600).stallAfterBytes(999000));
            Task<void> downloading = DownloadManager::instance().startDownload(video);
            QTRY_VERIFY_WITH_TIMEOUT(DownloadManager::instance().getItem(subject, video.id)
                                         && DownloadManager::instance().getItem(subject, video.id)->progress > 0.99,
                                     10000);
            if (download == QLatin1String("paused"))
                DownloadManager::instance().pauseDownload(subject, video.id);
        }
        show(video);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        for (const char *name : {"appBarDownloadButton", "appBarDownloadProgress", "appBarDownloadedIcon"})
            QCOMPARE(shown(QString::fromLatin1(name)), indicator == QLatin1String(name));
        if (download == QLatin1String("running"))
            QCOMPARE(text(QStringLiteral("appBarDownloadPercent")), QStringLiteral("99%"));
        QVERIFY(shown(QStringLiteral("modeChip")));
        QCOMPARE(text(QStringLiteral("modeChipLabel")),
                 download == QLatin1String("completed") ? QStringLiteral("OFFLINE") : QStringLiteral("ONLINE"));
        QCOMPARE(text(QStringLiteral("lectureTitle")), video.title);
        QCOMPARE(text(QStringLiteral("moduleTitle")), QStringLiteral("Order Flow Mastery"));
        if (download == QLatin1String("running") || download == QLatin1String("paused"))
            DownloadManager::instance().pauseDownload(subject, video.id);
        if (download == QLatin1String("running") || download == QLatin1String("paused"))
            QTRY_VERIFY(!DownloadManager::instance().isTransferRunning(subject, video.id));
    }

    // The app bar's button starts the lecture's download with its snack bar.
    void downloadActions()
    {
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        const VideoItem video = lecture(QStringLiteral("v1"));
        showWithSlowDownload(video);
        if (QTest::currentTestFailed())
            return;

        click(QStringLiteral("appBarDownloadButton"));
        QTRY_VERIFY(DownloadManager::instance().isTransferRunning(subject, video.id));
        QTRY_COMPARE(snackBars.size(), 1);
        QCOMPARE(snackBars[0][0].toString(), LectureDownloadState::downloadStartedText);
        QTRY_COMPARE(state()->downloadStatus(), DownloadStatus::Downloading);

        DownloadManager::instance().pauseDownload(subject, video.id);
        QTRY_VERIFY(!DownloadManager::instance().isTransferRunning(subject, video.id));
    }

    // No access: the panel instead of the video, neither indicator nor chip; refresh without and
    // with access; "Go Back" pops the page.
    void lockedPage()
    {
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        QSignalSpy pops(env->app->navigator(), &Navigator::popRequested);
        show(lecture(QStringLiteral("v2")));
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        QTRY_VERIFY(shown(QStringLiteral("lockedPanel")));
        for (const char *name : {"appBarDownloadButton", "appBarDownloadProgress", "appBarDownloadedIcon", "modeChip",
                                 "videoControls", "loadingLayer"})
            QVERIFY2(!shown(QString::fromLatin1(name)), name);
        QCOMPARE(text(QStringLiteral("lockedTitle")), QStringLiteral("Enrolled Student Access Only"));
        QVERIFY(shown(QStringLiteral("overviewTab")));

        env->server.on("GET", entitlementsPath,
                       ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", false}, {"hasOfflineDrmAccess", false}}));
        click(QStringLiteral("refreshAccessButton"));
        QTRY_COMPARE(snackBars.size(), 1);
        QCOMPARE(snackBars[0][0].toString(),
                 QStringLiteral("Account status refreshed. Please ensure you are logged into your enrolled account."));
        QCOMPARE(snackBars[0][1].value<QColor>(), QColor(0xFFFFC107));
        QVERIFY(state()->isLocked());

        env->server.on("GET", entitlementsPath,
                       ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", true}, {"hasOfflineDrmAccess", false}}));
        env->server.on("GET", composedStreamPath, ScriptedAnswer::file(m_redOverBlue).withRanges());
        click(QStringLiteral("refreshAccessButton"));
        QTRY_COMPARE(snackBars.size(), 2);
        QCOMPARE(snackBars[1][0].toString(), QStringLiteral("Access verified! Starting playback..."));
        QCOMPARE(snackBars[1][1].value<QColor>(), ShellOverlay::successColor());
        QTRY_VERIFY_WITH_TIMEOUT(state()->isPlaying() && state()->position() > 0.3, 15000);
        QVERIFY(!state()->isLocked());
        QVERIFY(shown(QStringLiteral("modeChip")));

        // Locked again for "Go Back".
        env->server.on("GET", entitlementsPath,
                       ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", false}, {"hasOfflineDrmAccess", false}}));
        awaitTask(env->app->authProvider()->refreshEntitlements());
        state()->retry();
        QTRY_VERIFY(shown(QStringLiteral("goBackButton")));
        env->app->navigator()->push(routes::lecture); // the page is the pushed one
        click(QStringLiteral("goBackButton"));
        QCOMPARE(pops.size(), 1);
    }

    // The picture shows under the controls, the account text is drawn over it, and a click on the
    // play button (under the account text's layer) pauses the player.
    void pictureControlsAndWatermark()
    {
        playDownloaded(QStringLiteral("v3"));
        wakeControls();
        QQuickItem *area = part(QStringLiteral("videoArea"));
        const QRectF box = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        // The line's items stand at the target at once; only its picture glides there (500 ms). A
        // shot counts only when it was taken with the picture settled at the line's place, with no
        // glide before or after it.
        QQuickItem *line = part(QStringLiteral("watermarkText"));
        QQuickItem *picture = part(QStringLiteral("watermarkPicture"));
        QVERIFY(line && picture);
        QImage shot;
        QRect lineBox;
        const auto pictureShown = [&] {
            if (picture->property("gliding").toBool())
                return false;
            const QRectF before = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            shot = window->grabWindow();
            const QRectF after = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            if (picture->property("gliding").toBool() || before != after)
                return false;
            lineBox = after.toRect() & box.toRect();
            return isReddish(shot.pixel(int(box.center().x() + 40), int(box.top() + box.height() * 0.1)))
                   && isBluish(shot.pixel(int(box.center().x() - 40), int(box.bottom() - box.height() * 0.1)));
        };
        const bool ok = QTest::qWaitFor(pictureShown, 15000);
        if (!ok && qEnvironmentVariableIsSet("LECTURE_SHOTS"))
            shot.save(qEnvironmentVariable("LECTURE_SHOTS") + QStringLiteral("/picture-failed.png"));
        QVERIFY(ok);
        if (qEnvironmentVariableIsSet("LECTURE_SHOTS"))
            shot.save(qEnvironmentVariable("LECTURE_SHOTS") + QStringLiteral("/picture.png"));

        // The account text: lighter pixels inside its line, over the red or blue picture.
        QVERIFY(!line->property("text").toString().isEmpty());
        int light = 0;
        for (int y = lineBox.top(); y < lineBox.bottom(); ++y)
            for (int x = lineBox.left(); x < lineBox.right(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (qGreen(c) > 70 && qRed(c) > 70 && qBlue(c) > 70)
                    ++light;
            }
        QVERIFY2(light > 20, qPrintable(QString::number(light)));

        // The watermark's layer lies over the play button; the click still reaches it.
        QQuickItem *watermark = part(QStringLiteral("drmWatermark"));
        QVERIFY(watermark->z() >= 0);
        QVERIFY(watermark->contains(watermark->mapFromScene(centre(part(QStringLiteral("playPauseButton"))))));
        click(QStringLiteral("playPauseButton"));
        QTRY_VERIFY(!state()->isPlaying());
        QTRY_COMPARE(mpvString(state()->player(), "pause"), QStringLiteral("yes"));
        // Space plays again.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(state()->isPlaying());
    }

    // Ctrl + wheel zooms the picture between 0.8 and 2.5 times about its centre; a plain wheel does
    // not. The picture is still drawn, by pixels: zoomed in, it covers the black beside the 4:3
    // picture; zoomed out, black shows above it.
    void panAndZoom_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("delta");    // per wheel notch
        QTest::addColumn<double>("scale"); // after twelve notches
        QTest::newRow("ctrl, in: up to 2.5") << int(Qt::ControlModifier) << 120 << 2.5;
        QTest::newRow("ctrl, out: down to 0.8") << int(Qt::ControlModifier) << -120 << 0.8;
        QTest::newRow("no ctrl: unchanged") << int(Qt::NoModifier) << 120 << 1.0;
    }
    void panAndZoom()
    {
        QFETCH(int, modifiers);
        QFETCH(int, delta);
        QFETCH(double, scale);
        playDownloaded(QStringLiteral("v8"));
        QQuickItem *view = part(QStringLiteral("videoView"));
        QQuickItem *area = part(QStringLiteral("videoArea"));
        const QRectF box = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        const QPointF at = box.center();
        double last = view->scale();
        for (int notch = 0; notch < 12; ++notch) {
            QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(window, &wheel);
            const double now = view->scale();
            QVERIFY2(now >= 0.8 - 1e-9 && now <= 2.5 + 1e-9, qPrintable(QString::number(now)));
            last = now;
        }
        QCOMPARE(last, scale);

        // Red over blue about the centre whatever the scale; beside or above it, as the scale says.
        const QPoint top = (at - QPointF(0, box.height() / 8)).toPoint();
        const QPoint bottom = (at + QPointF(0, box.height() / 8)).toPoint();
        const QPoint side(int(box.left()) + 3, top.y());
        const QPoint above(int(at.x()), int(box.top() + box.height() * 0.04));
        QImage shot;
        const auto drawn = [&] {
            shot = window->grabWindow();
            if (!isReddish(shot.pixel(top)) || !isBluish(shot.pixel(bottom)))
                return false;
            const QRgb beside = shot.pixel(side), over = shot.pixel(above);
            if (scale > 1)
                return isReddish(beside) && isReddish(over);
            if (scale < 1)
                return isBlackish(beside) && isBlackish(over);
            return isBlackish(beside) && isReddish(over);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(drawn(), "the zoomed picture is not drawn as expected", 10000);
        snap(QStringLiteral("zoom-") + QString::number(scale));
    }

    // The video area: full width at 16:9 in a narrow window, 430 high and 764.4 wide centred in a wide
    // one; the page follows the theme mode (screenshots of both with LECTURE_SHOTS).
    void videoAreaAndThemes()
    {
        playDownloaded(QStringLiteral("v8"));
        QQuickItem *area = part(QStringLiteral("videoArea"));
        QCOMPARE(window->width(), 1000);
        QTRY_COMPARE(area->height(), 430.0);
        QVERIFY(std::abs(area->width() - 430 * 16.0 / 9) < 0.01);
        QCOMPARE(area->mapToScene(QPointF(0, 0)).x(), (1000 - area->width()) / 2);
        snap(QStringLiteral("dark-wide"));

        window->resize(600, 900);
        QTRY_COMPARE(area->width(), 600.0);
        QTRY_VERIFY2(std::abs(area->height() - 600 * 9.0 / 16) < 1.0, qPrintable(QString::number(area->height())));
        snap(QStringLiteral("dark-narrow"));

        const QColor darkPage = page()->property("palette").value<QObject *>()->property("page").value<QColor>();
        QCOMPARE(darkPage, QColor(0xFF0D1117));
        awaitTask(env->app->themeProvider()->toggleTheme());
        QTRY_COMPARE(page()->property("palette").value<QObject *>()->property("page").value<QColor>(), QColor(0xFFF6F8FA));
        QCOMPARE(page()->property("palette").value<QObject *>()->property("card").value<QColor>(), QColor(Qt::white));
        QVERIFY(lectureWindow->settle());
        snap(QStringLiteral("light-narrow"));
        window->resize(1000, 900);
        QTRY_COMPARE(area->height(), 430.0);
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("notesEmpty")));
        QVERIFY(lectureWindow->settle());
        snap(QStringLiteral("light-wide-notes"));
        wakeControls();
        click(QStringLiteral("fullscreenButton"));
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QTest::mouseMove(window, QPoint(200, 200));
        QTest::mouseMove(window, QPoint(210, 200));
        QTRY_COMPARE(part(QStringLiteral("fullscreenControlsLayer"))->opacity(), 1.0);
        snap(QStringLiteral("fullscreen"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!state()->isFullscreen());
    }

    // 3 s after the last pointer activity the controls fade out; a move brings them back.
    void controlsHide()
    {
        playDownloaded(QStringLiteral("v4"));
        QElapsedTimer sinceWake; // started before the move that wakes the controls
        sinceWake.start();
        wakeControls();
        QQuickItem *layer = part(QStringLiteral("controlsLayer"));
        QCOMPARE(layer->opacity(), 1.0);
        // Not before the 3 s are over (a loaded machine only makes it later).
        QTRY_VERIFY_WITH_TIMEOUT(layer->opacity() < 1.0, 6000);
        QVERIFY2(sinceWake.elapsed() >= 2900, qPrintable(QString::number(sinceWake.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!layer->isVisible(), 4000);
        wakeControls();
        QVERIFY(layer->isVisible());
    }

    // A drag on the seek bar and a double click on either half move libmpv's position.
    void seeking()
    {
        playDownloaded(QStringLiteral("v5"));
        QTRY_VERIFY(state()->duration() > 19);
        wakeControls();
        click(QStringLiteral("playPauseButton"));
        QTRY_VERIFY(!state()->isPlaying());
        wakeControls();
        QVERIFY(lectureWindow->settle());

        QQuickItem *bar = part(QStringLiteral("seekBar"));
        const QPointF from = bar->mapToScene(QPointF(bar->width() * 0.2, bar->height() / 2));
        const QPointF to = bar->mapToScene(QPointF(bar->width() * 0.75, bar->height() / 2));
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window, (from + (to - from) * i / 10).toPoint());
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(mpvString(state()->player(), "time-pos").toDouble() - 15.0) < 1.5, 10000);
        QTRY_VERIFY(std::abs(state()->position() - 15.0) < 1.5); // the player's report follows

        // Double click on the left half: 10 s back; on the right half: 10 s forward.
        QQuickItem *area = part(QStringLiteral("videoArea"));
        const double before = state()->position();
        const QPoint left = area->mapToScene(QPointF(area->width() * 0.15, area->height() * 0.3)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, left);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(state()->position() - (before - 10)) < 1.0, 10000);
        const QPoint right = area->mapToScene(QPointF(area->width() * 0.85, area->height() * 0.3)).toPoint();
        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, right);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(state()->position() - before) < 1.0, 10000);
    }

    // The chips set libmpv's "volume", "audio-channels", "af" and "speed"; the fullscreen page has
    // its own chips that start from those values, and the window follows in and out.
    void chipsAndFullscreen()
    {
        playDownloaded(QStringLiteral("v6"));
        MediaPlayer *player = state()->player();
        wakeControls();
        click(QStringLiteral("volumeButton"));
        QTRY_VERIFY(shown(QStringLiteral("volumePreset150")));
        snap(QStringLiteral("volume-popup"));
        click(QStringLiteral("volumePreset150"));
        QTRY_COMPARE(mpvString(player, "volume").toDouble(), 150.0);
        QCOMPARE(text(QStringLiteral("volumePopupPercent")), QStringLiteral("150%"));
        click(QStringLiteral("stereoToggle"));
        QTRY_COMPARE(mpvString(player, "audio-channels"), QStringLiteral("auto-safe"));
        QCOMPARE(mpvString(player, "af"), QString());
        QTest::keyClick(window, Qt::Key_Escape); // closes the popup only
        QTRY_VERIFY(!shown(QStringLiteral("volumeSlider")));
        QVERIFY(!state()->isFullscreen());
        QVERIFY(shown(QStringLiteral("volumeChipPercent")));

        wakeControls();
        click(QStringLiteral("speedButton"));
        QTRY_VERIFY(shown(QStringLiteral("speedEntry2")));
        click(QStringLiteral("speedEntry2"));
        QTRY_COMPARE(mpvString(player, "speed").toDouble(), 2.0);
        QCOMPARE(text(QStringLiteral("speedLabel")), QStringLiteral("2.0x"));

        // Overview presets act on the same player; the chip follows.
        click(QStringLiteral("overviewPreset50"));
        QTRY_COMPARE(mpvString(player, "volume").toDouble(), 50.0);
        QTRY_COMPARE(text(QStringLiteral("volumeReadout")), QStringLiteral("50%"));
        click(QStringLiteral("overviewPreset150"));
        QTRY_COMPARE(text(QStringLiteral("volumeReadout")), QStringLiteral("150% (Boost)"));

        wakeControls();
        click(QStringLiteral("fullscreenButton"));
        QTRY_VERIFY(state()->isFullscreen());
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        QTRY_VERIFY(shown(QStringLiteral("fullscreenVideoControls")));
        QCOMPARE(text(QStringLiteral("fullscreenSpeedLabel")), QStringLiteral("2.0x"));
        QVERIFY(shown(QStringLiteral("fullscreenVolumeChipPercent")));
        auto *fullscreenChip = part(QStringLiteral("fullscreenVolumeButton"));
        QCOMPARE(fullscreenChip->property("volumeState").value<QObject *>()->property("volume").toDouble(), 150.0);
        QCOMPARE(fullscreenChip->property("volumeState").value<QObject *>()->property("dualStereo").toBool(), true);
        // The picture moved to the fullscreen page.
        QQuickItem *view = part(QStringLiteral("videoView"));
        QCOMPARE(view->width(), double(window->width()));

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!state()->isFullscreen());
        QTRY_VERIFY(window->visibility() != QWindow::FullScreen);
        QTRY_VERIFY(!shown(QStringLiteral("fullscreenVideoControls")));
        QCOMPARE(view->width(), part(QStringLiteral("videoArea"))->width());
    }

    // Notes: listed from the platform, a tap seeks to the note's whole second, a new note goes up
    // with the captured time, a refused one keeps its text; the lecture's cached notes serve offline.
    void notes()
    {
        streamNotes(Json::array({noteJson(QStringLiteral("n1"), QStringLiteral("Entry trigger"), 12.7)}));
        playDownloaded(QStringLiteral("v1"));
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteCard0")));
        QCOMPARE(findItem(part(QStringLiteral("noteCard0")), QStringLiteral("noteStamp"))->property("text").toString(),
                 QStringLiteral("00:12"));
        // The controls hide 3 s after the last pointer activity, which a slow start may have used up.
        wakeControls();
        click(QStringLiteral("playPauseButton"));
        click(QStringLiteral("noteCard0"));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(mpvString(state()->player(), "time-pos").toDouble() - 12.0) < 0.3, 10000);

        // A blank title sends nothing and keeps the dialog open.
        click(QStringLiteral("addNoteButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteTitleField")));
        typeText(window, QStringLiteral("   "));
        click(QStringLiteral("saveNoteButton"));
        QVERIFY(shown(QStringLiteral("noteTitleField")));

        // Refused by the platform: a clear message, and the text is back at the next opening.
        env->server.on("POST", notesPath, ScriptedAnswer::json(500, Json{{"success", false}}));
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        click(QStringLiteral("noteTitleField"));
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        typeText(window, QStringLiteral("Volume spike"));
        click(QStringLiteral("saveNoteButton"));
        QTRY_VERIFY(!shown(QStringLiteral("noteTitleField")));
        QTRY_COMPARE(snackBars.size(), 1);
        QCOMPARE(snackBars[0][0].toString(), LectureFormState::noteFailedText);
        QCOMPARE(snackBars[0][1].value<QColor>(), ShellOverlay::failureColor());
        QCOMPARE(env->app->notesQaProvider()->notes().size(), 1);
        click(QStringLiteral("addNoteButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteTitleField")));
        QCOMPARE(text(QStringLiteral("noteTitleField")), QStringLiteral("Volume spike"));

        // Accepted: first in the list, stamped with the time captured at the opening.
        env->server.on("POST", notesPath, ScriptedAnswer::json(200, noteJson(QStringLiteral("n2"), QStringLiteral("Volume spike"), 12)));
        env->server.clearRequests();
        click(QStringLiteral("saveNoteButton"));
        QTRY_VERIFY(!shown(QStringLiteral("noteTitleField")));
        QTRY_COMPARE(env->app->notesQaProvider()->notes().size(), 2);
        const auto posts = env->server.requestsTo(notesPath);
        QCOMPARE(posts.size(), 1);
        const Json body = Json::parse(posts.first().body.toStdString());
        QCOMPARE(body.at("title").get<std::string>(), std::string("Volume spike"));
        QCOMPARE(body.at("videoTimestamp").get<double>(), 12.0);
        QTRY_VERIFY(shown(QStringLiteral("noteCard1")));
        QCOMPARE(findItem(part(QStringLiteral("noteCard0")), QStringLiteral("noteTitle"))->property("text").toString(),
                 QStringLiteral("Volume spike"));
        QCOMPARE(snackBars.size(), 1);

        // Offline: the page opens again, the platform does not answer, the cached notes show.
        lectureWindow->close();
        QTest::qWait(300);
        // Another lecture's (empty) notes replace the list, so only the cache can bring these back.
        streamNotes(Json::array());
        awaitTask(env->app->notesQaProvider()->loadNotes(subject, QStringLiteral("v99")));
        QCOMPARE(env->app->notesQaProvider()->notes().size(), 0);
        env->server.on("GET", notesPath, ScriptedAnswer::hangUp());
        show(lecture(QStringLiteral("v1")));
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(QStringLiteral("noteCard1")), 10000);
        QVERIFY(!shown(QStringLiteral("notesEmpty")));
    }

    // The add-note dialog names the time its note is saved at: the one captured at the opening,
    // while the lecture plays on behind it.
    void noteDialogKeepsItsTime()
    {
        playDownloaded(QStringLiteral("v4"));
        click(QStringLiteral("notesTabButton"));
        click(QStringLiteral("addNoteButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteTitleField")));
        const QString title = text(QStringLiteral("addNoteDialogTitle"));
        const QRegularExpression form(QStringLiteral("^Add Note at (\\d\\d):(\\d\\d)$"));
        const QRegularExpressionMatch named = form.match(title);
        QVERIFY2(named.hasMatch(), qPrintable(title));
        const int titleSeconds = named.captured(1).toInt() * 60 + named.captured(2).toInt();

        // The lecture plays on: two seconds later the tab's button has moved on, the dialog not.
        QVERIFY(state()->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(state()->position() >= titleSeconds + 2.2, 10000);
        QTRY_VERIFY(text(QStringLiteral("addNoteLabel")) != title);
        snap(QStringLiteral("add-note-dialog-while-playing"));
        QCOMPARE(text(QStringLiteral("addNoteDialogTitle")), title);

        // Saved at the time the title names.
        env->server.on("POST", notesPath,
                       ScriptedAnswer::json(200, noteJson(QStringLiteral("n5"), QStringLiteral("Breakout"), titleSeconds)));
        env->server.clearRequests();
        typeText(window, QStringLiteral("Breakout"));
        click(QStringLiteral("saveNoteButton"));
        QTRY_VERIFY(!shown(QStringLiteral("noteTitleField")));
        QTRY_COMPARE(env->app->notesQaProvider()->notes().size(), 1);
        QList<HttpServerRequest> posts = env->server.requestsTo(notesPath);
        posts.removeIf([](const HttpServerRequest &request) { return request.method != "POST"; });
        QCOMPARE(posts.size(), 1);
        const Json body = Json::parse(posts.first().body.toStdString());
        QCOMPARE(body.at("title").get<std::string>(), std::string("Breakout"));
        QCOMPARE(body.at("videoTimestamp").get<double>(), double(titleSeconds));
    }

    // Questions: the module's list with its answered and unanswered forms; a new one with the
    // captured time and the confirmation; a refused one says so and keeps its text.
    void questions()
    {
        const Json answered{{"title", "Where is the stop?"},
                            {"description", "On the pullback"},
                            {"userName", "Asha"},
                            {"answers", Json::array({Json{{"author", "Coach"}, {"content", "Below the swing low"}}})}};
        const Json open{{"title", "Which timeframe?"}, {"description", ""}, {"answers", Json::array()}};
        env->server.on("GET", qaPath, ScriptedAnswer::json(200, Json::array({answered, open})));
        playDownloaded(QStringLiteral("v7"));
        click(QStringLiteral("qaTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("questionCard1")));
        QQuickItem *first = part(QStringLiteral("questionCard0"));
        QQuickItem *second = part(QStringLiteral("questionCard1"));
        QCOMPARE(findItem(first, QStringLiteral("questionSubtitle"))->property("text").toString(),
                 QStringLiteral("By Asha • 1 answers"));
        QCOMPARE(findItem(second, QStringLiteral("questionSubtitle"))->property("text").toString(),
                 QStringLiteral("By Student • 0 answers"));
        QTRY_VERIFY(!env->app->notesQaProvider()->isLoadingQa());
        // The click waits for the list's pending layout: until it is done, a card it has just
        // placed does not take pointer input yet (the press goes to the list).
        QVERIFY(lectureWindow->click(findItem(part(QStringLiteral("questionCard1")), QStringLiteral("questionHeader"))));
        QTRY_VERIFY(part(QStringLiteral("questionCard1"))->property("expanded").toBool());
        second = part(QStringLiteral("questionCard1"));
        QTRY_VERIFY(findItem(second, QStringLiteral("awaitingAnswer"))->isVisible());

        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        env->server.on("POST", qaPath, ScriptedAnswer::hangUp());
        click(QStringLiteral("askDoubtButton"));
        QTRY_VERIFY(shown(QStringLiteral("qaTitleField")));
        const QString stamp = text(QStringLiteral("askDoubtTime"));
        QVERIFY(stamp.startsWith(QStringLiteral("⏱ 00:")));
        typeText(window, QStringLiteral("Is RSI needed?"));
        click(QStringLiteral("submitQaButton"));
        QTRY_VERIFY(!shown(QStringLiteral("qaTitleField")));
        QTRY_COMPARE(snackBars.size(), 1);
        QCOMPARE(snackBars[0][0].toString(), LectureFormState::doubtFailedText);
        QCOMPARE(env->app->notesQaProvider()->questions().size(), 2);

        click(QStringLiteral("askDoubtButton"));
        QTRY_VERIFY(shown(QStringLiteral("qaTitleField")));
        QCOMPARE(text(QStringLiteral("qaTitleField")), QStringLiteral("Is RSI needed?"));
        const QString secondStamp = text(QStringLiteral("askDoubtTime"));
        env->server.on("POST", qaPath, ScriptedAnswer::json(200, Json{{"title", "Is RSI needed?"}, {"answers", Json::array()}}));
        env->server.clearRequests();
        click(QStringLiteral("submitQaButton"));
        QTRY_COMPARE(snackBars.size(), 2);
        QCOMPARE(snackBars[1][0].toString(), LectureFormState::doubtSubmittedText);
        QCOMPARE(snackBars[1][1].value<QColor>(), ShellOverlay::successColor());
        QTRY_COMPARE(env->app->notesQaProvider()->questions().size(), 3);
        const Json body = Json::parse(env->server.requestsTo(qaPath).first().body.toStdString());
        QCOMPARE(body.at("videoTitle").get<std::string>(), lecture(QStringLiteral("v7")).title.toStdString());
        QCOMPARE(QStringLiteral("⏱ ") + LectureFormat::minutesSeconds(body.at("videoTimestamp").get<double>()), secondStamp);
    }

    // After any dialog, sheet or popup closes, the page's keys work at once: Space toggles play and
    // Escape leaves fullscreen first, then the page.
    void keysAfterPopups_data()
    {
        QTest::addColumn<QString>("tab");    // the tab to show first, or ""
        QTest::addColumn<QString>("opener"); // what opens it
        QTest::addColumn<QString>("shows");  // an item shown while it is open
        QTest::addColumn<QString>("closer"); // what closes it: a button, or "" for Escape
        QTest::addColumn<bool>("fullscreen");
        QTest::newRow("add-note, Cancel") << "notesTabButton" << "addNoteButton" << "noteTitleField" << "cancelNoteButton" << false;
        QTest::newRow("ask-doubt, Cancel") << "qaTabButton" << "askDoubtButton" << "qaTitleField" << "cancelQaButton" << false;
        QTest::newRow("volume, Escape") << "" << "volumeButton" << "volumeSlider" << "" << false;
        QTest::newRow("speed, Escape") << "" << "speedButton" << "speedEntry2" << "" << false;
        QTest::newRow("fullscreen volume, Escape") << "" << "fullscreenVolumeButton" << "fullscreenVolumeSlider" << "" << true;
        QTest::newRow("fullscreen speed, Escape") << "" << "fullscreenSpeedButton" << "fullscreenSpeedEntry2" << "" << true;
    }
    void keysAfterPopups()
    {
        QFETCH(QString, tab);
        QFETCH(QString, opener);
        QFETCH(QString, shows);
        QFETCH(QString, closer);
        QFETCH(bool, fullscreen);
        playDownloaded(QStringLiteral("v9"));
        env->app->navigator()->push(routes::lecture); // the page is the pushed one
        QSignalSpy pops(env->app->navigator(), &Navigator::popRequested);
        if (fullscreen) {
            wakeControls();
            click(QStringLiteral("fullscreenButton"));
            QTRY_VERIFY(state()->isFullscreen());
            QTest::mouseMove(window, QPoint(200, 200));
            QTest::mouseMove(window, QPoint(210, 200));
            QTRY_COMPARE(part(QStringLiteral("fullscreenControlsLayer"))->opacity(), 1.0);
        } else if (!tab.isEmpty()) {
            click(tab);
        } else {
            wakeControls();
        }
        click(opener);
        QTRY_VERIFY(shown(shows));
        if (closer.isEmpty())
            QTest::keyClick(window, Qt::Key_Escape);
        else
            click(closer);
        QTRY_VERIFY(!shown(shows));
        QCOMPARE(state()->isFullscreen(), fullscreen);
        // The keyboard comes back to the page once the popup has gone (on a busy machine a turn or
        // more after it was hidden); a key pressed before then has no page to reach.
        QTRY_VERIFY2(pageHoldsKeys(), qPrintable(describeFocus()));

        QVERIFY(state()->isPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        // The pause is the player's word: with the whole suite's players beside it, it may take a while.
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isPlaying(), 15000);
        QTest::keyClick(window, Qt::Key_Escape);
        if (fullscreen)
            QTRY_VERIFY(!state()->isFullscreen());
        else
            QTRY_COMPARE(pops.size(), 1);
    }

    // After a click anywhere on the page's content the page's keys work: Space plays and pauses,
    // Escape and Alt+Left leave. Cards and chips take the keyboard only by Tab (Space then presses
    // the one focused); a click elsewhere takes it back for the page. A click on the shell's snack
    // bar over the page leaves the keys where they were; its text can still be selected and copied.
    void keysAfterClicks_data()
    {
        QTest::addColumn<QString>("tab");    // the tab shown
        QTest::addColumn<bool>("tabToCard"); // the first note card is reached by Tab and pressed with Space first
        QTest::addColumn<QString>("clicked"); // an item, "belowCards" (the list's empty part), "besideVideo",
                                              // or "snackBarText" / "snackBarTextDragged" (a snack bar shown first)
        QTest::newRow("note card") << "notesTabButton" << false << "noteCard0";
        QTest::newRow("Overview preset") << "overviewTabButton" << false << "overviewPreset50";
        QTest::newRow("card by Tab, then the list below it") << "notesTabButton" << true << "belowCards";
        QTest::newRow("card by Tab, then beside the video") << "notesTabButton" << true << "besideVideo";
        QTest::newRow("snack bar's text") << "qaTabButton" << false << "snackBarText";
        QTest::newRow("snack bar's text, selected by a drag") << "qaTabButton" << false << "snackBarTextDragged";
    }
    void keysAfterClicks()
    {
        QFETCH(QString, tab);
        QFETCH(bool, tabToCard);
        QFETCH(QString, clicked);
        streamNotes(Json::array({noteJson(QStringLiteral("n1"), QStringLiteral("Entry trigger"), 12.7)}));
        playDownloaded(QStringLiteral("v9"));
        env->app->navigator()->push(routes::lecture);
        env->app->navigator()->push(routes::lecture); // two pages to leave
        QSignalSpy pops(env->app->navigator(), &Navigator::popRequested);
        click(tab);
        if (tab == QLatin1String("notesTabButton"))
            QTRY_VERIFY(shown(QStringLiteral("noteCard0")));

        if (tabToCard) {
            QQuickItem *card = part(QStringLiteral("noteCard0"));
            for (int presses = 0; presses < 40 && window->activeFocusItem() != card; ++presses)
                QTest::keyClick(window, Qt::Key_Tab);
            QCOMPARE(window->activeFocusItem(), card);
            snap(QStringLiteral("note-card-tab-focus"));
            QTest::keyClick(window, Qt::Key_Space); // presses the card: a jump to its time
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(mpvString(state()->player(), "time-pos").toDouble() - 13.0) < 1.2, 10000);
            QVERIFY(state()->isPlaying());
        }
        if (clicked.startsWith(QLatin1String("snackBar"))) {
            // The doubt's confirmation, shown long enough for the clicks.
            ShellOverlay::instance()->showSnackBar(LectureFormState::doubtSubmittedText, ShellOverlay::successColor(), 60000);
            QTRY_COMPARE(part(QStringLiteral("snackBar"))->opacity(), 1.0);
            QVERIFY(lectureWindow->settle());
            QQuickItem *label = part(QStringLiteral("snackBarText"));
            const QPointF middle(label->width() / 2, label->height() / 2);
            if (clicked == QLatin1String("snackBarTextDragged")) {
                // Across the text's first word: selected, the bar stays, and the copy key copies it.
                QGuiApplication::clipboard()->clear();
                const QPoint from = label->mapToScene(QPointF(1, middle.y())).toPoint();
                QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
                for (int step = 1; step <= 8; ++step)
                    QTest::mouseMove(window, from + QPoint(step * 8, 0));
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + QPoint(64, 0));
                const QString selected = label->property("selectedText").toString();
                QVERIFY2(!selected.isEmpty() && LectureFormState::doubtSubmittedText.startsWith(selected), qPrintable(selected));
                snap(QStringLiteral("snack-bar-selected"));
                // The copy key is a shortcut: it reaches only the focus window, which a window of
                // another test on the display may take between two tries.
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        if (QGuiApplication::focusWindow() != window) {
                            window->requestActivate();
                            return false;
                        }
                        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                            qt_handleKeyEvent(window, type, Qt::Key_C, Qt::ControlModifier);
                        return QTest::qWaitFor([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 200);
                    },
                    10000));
                QCOMPARE(QGuiApplication::clipboard()->text(), selected);
                QVERIFY(shown(QStringLiteral("snackBar")));
            } else {
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, label->mapToScene(middle).toPoint());
                QTRY_VERIFY(!shown(QStringLiteral("snackBar")));
            }
        } else {
            QPoint at;
            if (clicked == QLatin1String("belowCards")) {
                QQuickItem *card = part(QStringLiteral("noteCard0"));
                QQuickItem *list = part(QStringLiteral("notesList"));
                at = card->mapToScene(QPointF(card->width() / 2, card->height() + 40)).toPoint();
                QVERIFY(list->contains(list->mapFromScene(at)));
            } else if (clicked == QLatin1String("besideVideo")) {
                QQuickItem *area = part(QStringLiteral("videoArea"));
                at = area->mapToScene(QPointF(-40, area->height() / 2)).toPoint();
                QVERIFY(at.x() > 0);
            } else {
                QVERIFY(lectureWindow->settle());
                at = centre(part(clicked));
            }
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        }

        // Paused by the key, not stopped at the lecture's end.
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(mpvString(state()->player(), "pause"), QStringLiteral("yes"));
        QTRY_VERIFY(!state()->isPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(mpvString(state()->player(), "pause"), QStringLiteral("no"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(pops.size(), 1);
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(pops.size(), 2);
    }

    // A jump the player refuses is shown in a snack bar that names it and the player's answer: on a
    // locked lecture nothing is loaded, so libmpv refuses the jump to a note's time.
    void refusedJumpShown()
    {
        show(lecture(QStringLiteral("v2"))); // not downloaded, no access: locked
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        Json note = noteJson(QStringLiteral("n1"), QStringLiteral("Entry trigger"), 3.6);
        note["videoId"] = "v2";
        streamNotes(Json::array({note}));
        awaitTask(env->app->notesQaProvider()->loadNotes(subject, QStringLiteral("v2")));
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteCard0")));
        click(QStringLiteral("noteCard0"));

        QTRY_VERIFY(shown(QStringLiteral("snackBar")));
        QCOMPARE(snackBars.size(), 1);
        QCOMPARE(snackBars[0][1].value<QColor>(), ShellOverlay::failureColor());
        const QStringList lines = text(QStringLiteral("snackBarText")).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("The lecture could not jump to 00:03."));
        QVERIFY2(lines[1].startsWith(QStringLiteral("The player refused it (")) && lines[1].endsWith(QStringLiteral(").")),
                 qPrintable(lines[1]));
        // The whole text shows inside the bar, and the bar inside the window.
        QQuickItem *bar = part(QStringLiteral("snackBar"));
        QQuickItem *label = part(QStringLiteral("snackBarText"));
        QTRY_COMPARE(bar->opacity(), 1.0);
        QVERIFY(lectureWindow->settle());
        const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(barBox));
        QVERIFY(label->property("contentWidth").toDouble() <= label->width());
        QVERIFY(label->property("contentHeight").toDouble() <= label->height());
        snap(QStringLiteral("refused-jump"));
    }

    // The window keeps the state it had (maximized here, as a window manager would set it) through
    // fullscreen and when the lecture is left.
    void windowStateKept_data()
    {
        QTest::addColumn<bool>("fullscreen");
        QTest::newRow("fullscreen and back, then leave") << true;
        QTest::newRow("never fullscreen, leave") << false;
    }
    void windowStateKept()
    {
        QFETCH(bool, fullscreen);
        window->setWindowStates(Qt::WindowMaximized);
        QTRY_COMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowMaximized));
        playDownloaded(QStringLiteral("v10"));
        if (fullscreen) {
            wakeControls();
            click(QStringLiteral("fullscreenButton"));
            QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!state()->isFullscreen());
            QTRY_COMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowMaximized));
        }
        lectureWindow->close();
        // The engine answers the platform channel in order: once this call is answered, the page's
        // last requests (sent as it went) have been carried out.
        awaitTask(MethodChannel(QString::fromLatin1(channels::platform))
                      .invoke(QStringLiteral("setPreferredOrientations"), QStringList{QStringLiteral("portraitUp")}));
        QCOMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowMaximized));
    }

    // Minimizing the window is going to the background: the lecture pauses.
    void pausesWhenMinimized()
    {
        playDownloaded(QStringLiteral("v11"));
        window->setWindowStates(Qt::WindowMinimized);
        QTRY_VERIFY(!state()->isPlaying());
        QTRY_COMPARE(mpvString(state()->player(), "pause"), QStringLiteral("yes"));
        window->showNormal();
    }

    // A press on a chip whose popup is open closes it (and it stays closed).
    void chipClosesItsPopup_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("inside"); // an item of the popup
        QTest::newRow("volume") << "volumeButton" << "volumeSlider";
        QTest::newRow("speed") << "speedButton" << "speedEntry2";
    }
    void chipClosesItsPopup()
    {
        QFETCH(QString, chip);
        QFETCH(QString, inside);
        playDownloaded(QStringLiteral("v12"));
        wakeControls();
        click(chip);
        QTRY_VERIFY(part(chip)->property("popupOpen").toBool());
        QSignalSpy changes(part(chip), SIGNAL(popupOpenChanged()));
        click(chip);
        QTRY_VERIFY(!shown(inside));
        QVERIFY(!part(chip)->property("popupOpen").toBool());
        QCOMPARE(changes.size(), 1);
    }

    // A lecture that is locked (or fails) shows none of the lecture opened before it, and a note
    // saved there goes into its own cache only.
    void lockedLectureKeepsItsOwnNotes()
    {
        const Json question{{"title", "Where is the stop?"}, {"answers", Json::array()}};
        env->server.on("GET", qaPath, ScriptedAnswer::json(200, Json::array({question})));
        streamNotes(Json::array({noteJson(QStringLiteral("n1"), QStringLiteral("Entry trigger"), 12.7)}));
        playDownloaded(QStringLiteral("v1"));
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteCard0")));
        const QString cacheA = NotesQaProvider::noteCacheName(subject, QStringLiteral("v1"));
        const QString cacheB = NotesQaProvider::noteCacheName(subject, QStringLiteral("v2"));
        const std::optional<QString> cachedA = awaitTask(SecureStorageService::read(cacheA));
        QVERIFY(cachedA && cachedA->contains(QStringLiteral("Entry trigger")));
        lectureWindow->close();
        QTest::qWait(300); // the player releases its video output after the page has gone

        show(lecture(QStringLiteral("v2"))); // not downloaded, no access: locked
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("notesEmpty")));
        QVERIFY(!shown(QStringLiteral("noteCard0")));
        click(QStringLiteral("qaTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("qaEmpty")));
        QVERIFY(!shown(QStringLiteral("questionCard0")));

        Json noteB = noteJson(QStringLiteral("n9"), QStringLiteral("Locked lecture note"), 0);
        noteB["videoId"] = "v2";
        env->server.on("POST", notesPath, ScriptedAnswer::json(200, noteB));
        click(QStringLiteral("notesTabButton"));
        click(QStringLiteral("addNoteButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteTitleField")));
        typeText(window, QStringLiteral("Locked lecture note"));
        click(QStringLiteral("saveNoteButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteCard0")));
        QVERIFY(!shown(QStringLiteral("noteCard1")));
        QCOMPARE(env->app->notesQaProvider()->notes().size(), 1);
        std::optional<QString> cachedB;
        QTRY_VERIFY((cachedB = awaitTask(SecureStorageService::read(cacheB))).has_value());
        const Json listB = Json::parse(cachedB->toStdString());
        QCOMPARE(listB.size(), size_t(1));
        QCOMPARE(listB.at(0).at("id").get<std::string>(), std::string("n9"));
        QCOMPARE(awaitTask(SecureStorageService::read(cacheA)), cachedA);
    }

    // Emoji in the page's texts draw as glyphs, not as empty boxes: pixels of colours that are no
    // blend of the text's colour and the background behind it.
    void emojiDraw_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("⏱ in the ask sheet's time box") << "askDoubtTime";
        QTest::newRow("🎉 in a label in the app's font") << "partyLabel";
    }
    void emojiDraw()
    {
        QFETCH(QString, where);
        show(lecture(QStringLiteral("v2"))); // locked: nothing plays
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        QQuickItem *label = nullptr;
        std::unique_ptr<QObject> owned;
        if (where == QLatin1String("askDoubtTime")) {
            click(QStringLiteral("qaTabButton"));
            click(QStringLiteral("askDoubtButton"));
            QTRY_VERIFY(shown(where));
            label = part(where);
        } else {
            QQmlComponent component(qmlEngine(page()));
            // On a plain square of its own, over the page.
            component.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                             "Rectangle { width: 80; height: 80; color: \"black\"; z: 100\n"
                                             "  Label { objectName: \"partyLabel\"; anchors.centerIn: parent; text: \"🎉\";"
                                             " font.pixelSize: 32; font.family: \"%1\" } }")
                                  .arg(FontSource::textFamily())
                                  .toUtf8(),
                              QUrl());
            owned.reset(component.create());
            auto *square = qobject_cast<QQuickItem *>(owned.get());
            QVERIFY2(square, qPrintable(component.errorString()));
            square->setParentItem(page());
            square->setPosition(QPointF(20, 20));
            label = findItem(square, where);
        }
        const QColor ink = label->property("color").value<QColor>();
        int foreign = 0;
        const auto drawn = [&] {
            // Read each time: the sheet slides in.
            const QRect box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).toRect();
            const QImage shot = window->grabWindow();
            const QColor ground = shot.pixelColor(box.topLeft() + QPoint(-1, -1));
            foreign = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (distanceFromBlend(shot.pixelColor(x, y), ground, ink) > 60)
                        ++foreign;
            return foreign > 20;
        };
        const bool ok = QTest::qWaitFor(drawn, 5000);
        snap(QStringLiteral("emoji-") + where);
        QVERIFY2(ok, qPrintable(QString::number(foreign)));
    }

    // The description fields show their 3 (note) or 4 (question) lines and scroll past them,
    // following the caret, without running under the buttons.
    void descriptionsScroll_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("scroller");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("button"); // below the field
        QTest::newRow("note, 3 lines") << "notesTabButton" << "addNoteButton" << "noteContentField" << "noteContentScroll" << 3
                                       << "saveNoteButton";
        QTest::newRow("question, 4 lines") << "qaTabButton" << "askDoubtButton" << "qaDescriptionField" << "qaDescriptionScroll"
                                           << 4 << "submitQaButton";
    }
    void descriptionsScroll()
    {
        QFETCH(QString, tab);
        QFETCH(QString, opener);
        QFETCH(QString, field);
        QFETCH(QString, scroller);
        QFETCH(int, lines);
        QFETCH(QString, button);
        show(lecture(QStringLiteral("v2"))); // locked: the forms work all the same
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        click(tab);
        click(opener);
        QTRY_VERIFY(shown(field));
        click(field);
        QTRY_VERIFY(part(field)->hasActiveFocus());
        for (int line = 1; line <= 10; ++line) {
            typeText(window, QStringLiteral("line %1").arg(line));
            QTest::keyClick(window, Qt::Key_Return);
        }
        typeText(window, QStringLiteral("the end"));
        QQuickItem *area = part(field);
        QTRY_COMPARE(area->property("lineCount").toInt(), 11);
        QQuickItem *view = part(scroller);
        QVERIFY(view);
        QVERIFY(lectureWindow->settle());
        const double lineHeight = area->property("contentHeight").toDouble() / 11;
        const QRectF viewBox = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        // The lines it is meant to show, no more.
        const double padding = area->property("topPadding").toDouble() + area->property("bottomPadding").toDouble();
        QVERIFY2(std::abs(viewBox.height() - padding - lines * lineHeight) < lineHeight / 2,
                 qPrintable(QString::number(viewBox.height())));
        // The caret, at the end of the text, is in view; the field stays above the buttons.
        QTRY_VERIFY(viewBox.contains(area->mapRectToScene(area->property("cursorRectangle").toRectF()).center()));
        QQuickItem *below = part(button);
        QVERIFY(viewBox.bottom() <= below->mapToScene(QPointF(0, 0)).y());
        snap(QStringLiteral("scrolled-") + field);
    }

    // A long unbroken word in a note wraps inside its card.
    void longWordsWrapInNoteCards()
    {
        show(lecture(QStringLiteral("v2")));
        QTRY_VERIFY_WITH_TIMEOUT(state()->isLocked(), 15000);
        Json note = noteJson(QStringLiteral("n1"), QString(60, QLatin1Char('T')), 3);
        note["videoId"] = "v2";
        note["content"] = std::string(300, 'c');
        streamNotes(Json::array({note}));
        awaitTask(env->app->notesQaProvider()->loadNotes(subject, QStringLiteral("v2")));
        click(QStringLiteral("notesTabButton"));
        QTRY_VERIFY(shown(QStringLiteral("noteCard0")));
        QVERIFY(lectureWindow->settle());
        QQuickItem *card = part(QStringLiteral("noteCard0"));
        const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        for (const char *name : {"noteTitle", "noteContent"}) {
            QQuickItem *label = findItem(card, QString::fromLatin1(name));
            const QRectF drawn = label->mapRectToScene(
                QRectF(0, 0, label->property("contentWidth").toDouble(), label->property("contentHeight").toDouble()));
            QVERIFY2(cardBox.contains(drawn), name);
        }
        snap(QStringLiteral("long-words"));
    }

    // The popup's preset that matches the volume is lit: orange above 100, green at or below, by
    // pixels of its border; the others stay neutral. Read from one picture once the popup has opened
    // (it grows and fades in while opening) and the chip shows the volume. The popup may sit between
    // pixels: the border's left edge then covers two pixel columns in part, the one holding its middle
    // at least half, blended with the preset's inside. Lit: that pixel lies at least half-way from the
    // inside's colour to the tone.
    void volumePresetLit_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QColor>("tone");
        QTest::newRow("150: orange") << 150 << QColor(0xFF9800);
        QTest::newRow("50: green") << 50 << QColor(0x00C853);
    }
    void volumePresetLit()
    {
        QFETCH(int, chosen);
        QFETCH(QColor, tone);
        playDownloaded(QStringLiteral("v13"));
        if (QTest::currentTestFailed())
            return;
        wakeControls();
        click(QStringLiteral("volumeButton"));
        QTRY_VERIFY(part(QStringLiteral("volumeButton"))->property("popupOpen").toBool());
        const QString name = QStringLiteral("volumePreset%1").arg(chosen);
        click(name);
        QTRY_COMPARE(mpvString(state()->player(), "volume").toDouble(), double(chosen));
        QTRY_VERIFY(part(name)->property("lit").toBool());
        const QImage shot = window->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        for (int preset : {50, 100, 150, 200}) {
            QQuickItem *item = part(QStringLiteral("volumePreset%1").arg(preset));
            QVERIFY(item);
            const QPointF middle = item->mapToScene(QPointF(0.5, item->height() / 2)) * dpr;
            const QPoint at(int(std::floor(middle.x())), int(std::floor(middle.y())));
            const QColor edge = shot.pixelColor(at);
            const QColor inside = shot.pixelColor(at + QPoint(qRound(4 * dpr), 0));
            const QColor halfWay = QColor::fromRgbF((inside.redF() + tone.redF()) / 2, (inside.greenF() + tone.greenF()) / 2,
                                                    (inside.blueF() + tone.blueF()) / 2);
            const bool lit = distanceFromBlend(edge, halfWay, tone) < 30;
            QVERIFY2(lit == (preset == chosen), qPrintable(QStringLiteral("preset %1: border %2, inside %3")
                                                               .arg(preset).arg(edge.name(), inside.name())));
        }
        snap(QStringLiteral("presets-") + QString::number(chosen));
    }

    // The download card's pause and resume, clicked: paused, the card offers "Resume"; resumed, the
    // transfer asks for the rest of the file and it ends whole. In a window this narrow the snack bar
    // of the start lies over the card's "Pause" for a while: each click waits until it reaches its
    // button.
    void downloadCardPausesAndResumes()
    {
        window->resize(800, 900);
        const VideoItem video = lecture(QStringLiteral("v1"));
        showWithSlowDownload(video);
        if (QTest::currentTestFailed())
            return;
        DownloadManager &downloads = DownloadManager::instance();
        const auto kept = [&] {
            const auto item = downloads.getItem(subject, video.id);
            return item ? item->downloadedBytes : qint64(-1);
        };

        QVERIFY(lectureWindow->clickWhenReachable(QStringLiteral("saveOfflineButton")));
        // Running with bytes kept; it cannot end before the pause (the server stalls half-way).
        QTRY_VERIFY_WITH_TIMEOUT(kept() > 0, 10000);
        QCOMPARE(state()->downloadStatus(), DownloadStatus::Downloading);
        QVERIFY(shown(QStringLiteral("pauseDownloadButton")));
        QVERIFY(!shown(QStringLiteral("resumeDownloadButton")));

        QVERIFY(lectureWindow->clickWhenReachable(QStringLiteral("pauseDownloadButton")));
        QTRY_COMPARE(state()->downloadStatus(), DownloadStatus::Paused);
        QTRY_VERIFY(!downloads.isTransferRunning(subject, video.id));
        QCOMPARE(downloads.getItem(subject, video.id)->status, DownloadStatus::Paused);
        QTRY_VERIFY(shown(QStringLiteral("resumeDownloadButton")));
        QVERIFY(!shown(QStringLiteral("pauseDownloadButton")));
        QVERIFY2(text(QStringLiteral("downloadCardTitle")).startsWith(QStringLiteral("Download Paused (")),
                 qPrintable(text(QStringLiteral("downloadCardTitle"))));

        // The rest, with ranges and still in parts, so the resumed transfer is seen running.
        env->server.clearRequests();
        env->server.on("GET", video.downloadUrl,
                       ScriptedAnswer::generated(slowDownloadBytes).withRanges().withParts(100000, 300));
        QVERIFY(lectureWindow->clickWhenReachable(QStringLiteral("resumeDownloadButton")));
        QTRY_COMPARE(state()->downloadStatus(), DownloadStatus::Downloading);
        QTRY_COMPARE_WITH_TIMEOUT(state()->downloadStatus(), DownloadStatus::Completed, 20000);
        const QList<HttpServerRequest> resumed = env->server.requestsTo(video.downloadUrl);
        QCOMPARE(resumed.size(), 1);
        // From where the paused transfer stopped, not from the start.
        const QByteArray range = resumed.first().headers.value("Range");
        QVERIFY2(range.startsWith("bytes=") && range.endsWith("-"), range.constData());
        const qint64 from = range.mid(6, range.size() - 7).toLongLong();
        QVERIFY2(from > 0 && from <= slowDownloadBytes / 2, range.constData());

        const auto item = downloads.getItem(subject, video.id);
        QVERIFY(item);
        QFile file(item->localEncPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.size(), slowDownloadBytes);
        for (qint64 i = 0; i < bytes.size(); ++i)
            if (bytes[i] != ScriptedAnswer::patternByte(i))
                QFAIL(qPrintable(QStringLiteral("byte %1 differs from the served one").arg(i)));
    }
};

VELCARION_SCREEN_TEST_MAIN(LecturePageTest)
#include "test_lecture_page.moc"
