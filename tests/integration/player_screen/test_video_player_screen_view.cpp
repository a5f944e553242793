// VideoPlayerScreen.qml in a real window under Xvfb: the picture of a downloaded lecture on screen
// (checked by pixels), the loading layer, the not-downloaded text with "Retry", the locked state,
// and leaving the screen (its progress save and the platform requests).

#include "screen_env.h"

#include "player/media_player.h"
#include "player/video_controller.h"
#include "screens/lecture/video_player_screen_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace velcarion;
using namespace velcarion::test;

namespace {

const QString subject = QStringLiteral("m2");

VideoItem lecture(const QString &id)
{
    return VideoItem(id, QStringLiteral("Lecture ") + id, id + QStringLiteral(".mp4"), 60,
                     QStringLiteral("/files/") + id + QStringLiteral(".mp4"), QString(), subject);
}


} // namespace

class VideoPlayerScreenViewTest : public QObject, private LectureWindowCase {
    Q_OBJECT

private:
    VideoPlayerScreenState *state() const { return lectureWindow->state(); }
    QQuickItem *part(const char *name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
    // Overlays that are not needed are not built at all.
    bool shown(const char *name) const
    {
        QQuickItem *item = part(name);
        return item && item->isVisible();
    }

    void show(const VideoItem &video, bool offlineOnly)
    {
        lectureWindow->open(video, ModuleItem(subject, QStringLiteral("Risk"), 1, {video}), offlineOnly);
        QVERIFY(lectureWindow->page());
        QVERIFY(state());
    }

private slots:
    void initTestCase() { startEnv(); }
    void cleanupTestCase() { endEnv(); }

    void init()
    {
        env->reset();
        // The platform channel stays with the environment, which records the calls.
        openWindow(LecturePageWindow::Engine::Plain, QSize(800, 700));
        QVERIFY(window);
    }

    void cleanup() { closeWindow(); }

    void downloadedLectureShowsItsPicture()
    {
        const VideoItem video = lecture(QStringLiteral("v1"));
        env->download(video, m_redOverBlue);
        show(video, false);
        QVERIFY(shown("loadingLayer"));
        QVERIFY(!shown("errorOverlay"));

        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        QVERIFY2(!state()->hasError(), qPrintable(state()->errorMessageText()));
        QVERIFY(state()->isOfflineMode());
        QVERIFY(!shown("loadingLayer"));
        QVERIFY(shown("videoView"));
        QTRY_VERIFY_WITH_TIMEOUT(state()->position() > 0.5, 15000);

        // Red over blue, letterboxed in the 16:9 area: top half red, bottom half blue (dimmed or not
        // by the controls' backdrop).
        QQuickItem *area = part("videoArea");
        const QRectF box = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        const QPoint top = box.center().toPoint() - QPoint(0, int(box.height() / 4));
        const QPoint bottom = box.center().toPoint() + QPoint(0, int(box.height() / 4));
        QImage shot;
        const auto pictureShown = [&] {
            shot = window->grabWindow();
            return isReddish(shot.pixel(top)) && isBluish(shot.pixel(bottom));
        };
        QTRY_VERIFY_WITH_TIMEOUT(pictureShown(), 15000);
        // Black beside the 4:3 picture.
        const QRgb side = shot.pixel(int(box.left()) + 3, int(box.center().y()));
        QVERIFY(isBlackish(side));

        // Leaving: the screen goes, its position is saved once and the platform is asked back.
        QTRY_VERIFY(state()->duration() >= 1);
        lectureWindow->close();
        QTRY_COMPARE(env->syncCount(), 1);
        QCOMPARE(env->platformCalls.size(), 2);
        const Json entry = env->syncedEntries().last();
        QCOMPARE(entry.at("duration").get<double>(), 20.0);
    }

    void overlays_data()
    {
        QTest::addColumn<bool>("offlineOnly");
        QTest::addColumn<QString>("visible"); // the one overlay shown
        QTest::newRow("not downloaded: the text and Retry") << true << "errorOverlay";
        QTest::newRow("no access: locked") << false << "lockedPanel";
    }
    void overlays()
    {
        QFETCH(bool, offlineOnly);
        QFETCH(QString, visible);
        show(lecture(QStringLiteral("v2")), offlineOnly);
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        for (const char *name : {"errorOverlay", "lockedPanel", "loadingLayer"})
            QCOMPARE(shown(name), visible == QLatin1String(name));
        QCOMPARE(shown("videoView"), visible != QLatin1String("lockedPanel"));
        if (visible == QLatin1String("errorOverlay")) {
            QCOMPARE(part("errorText")->property("text").toString(),
                     QStringLiteral("This video is not downloaded yet.\n"
                                    "Please download it from the Offline Downloads tab to play offline."));
            QCOMPARE(part("retryButton")->property("text").toString(), QStringLiteral("Retry"));
            QVERIFY(shown("retryButton"));
        }
    }

    // A stream the platform refuses: the error overlay with its text and "Retry", which
    // plays the lecture once the platform serves it.
    void aRefusedStreamShowsTheErrorOverlay_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
    }
    void aRefusedStreamShowsTheErrorOverlay()
    {
        QFETCH(int, status);
        env->entitle(true, false);
        const QString streamPath = QStringLiteral("/api/video/stream");
        env->server.on("GET", streamPath, ScriptedAnswer::text(status, "refused"));
        show(lecture(QStringLiteral("v4")), false);
        QTRY_VERIFY_WITH_TIMEOUT(shown("errorOverlay"), 15000);
        QVERIFY(!shown("loadingLayer"));
        QCOMPARE(part("errorText")->property("text").toString(),
                 QStringLiteral("This lecture could not be loaded from the server.\n"
                                "Check your connection and try again."));
        QVERIFY(shown("retryButton"));
        QVERIFY(!state()->player()->playing());

        env->server.on("GET", streamPath, ScriptedAnswer::file(m_redOverBlue).withRanges());
        // Clicked once the overlay just built is laid out: before that its button is not in place.
        QVERIFY(lectureWindow->click(part("retryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading() && !state()->hasError(), 15000);
        QVERIFY(!shown("errorOverlay"));
        QTRY_VERIFY_WITH_TIMEOUT(state()->isPlaying() && state()->position() > 0.5, 15000);
    }

    // "Retry" after the lecture has been downloaded plays it.
    void retryPlaysOnceDownloaded()
    {
        const VideoItem video = lecture(QStringLiteral("v3"));
        show(video, true);
        QTRY_VERIFY_WITH_TIMEOUT(shown("errorOverlay"), 15000);
        env->download(video, m_redOverBlue);
        QVERIFY(lectureWindow->click(part("retryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading() && !state()->hasError(), 15000);
        QVERIFY(!shown("errorOverlay"));
        QTRY_VERIFY_WITH_TIMEOUT(state()->position() > 0.5, 15000);
    }
};

VELCARION_SCREEN_TEST_MAIN(VideoPlayerScreenViewTest)
#include "test_video_player_screen_view.moc"
