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

const char *windowQml = R"(
import QtQuick
import Velcarion
Window {
    id: root
    width: 640; height: 480; visible: true; color: "green"
    property var lecture
    property var lectureModule
    property bool offlineOnly: false
    Loader {
        objectName: "loader"
        anchors.fill: parent
        active: false
        sourceComponent: Component {
            VideoPlayerScreen {
                video: root.lecture
                module: root.lectureModule
                offlineOnly: root.offlineOnly
                forceStream: false
            }
        }
    }
}
)";

bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

class VideoPlayerScreenViewTest : public QObject {
    Q_OBJECT

private:
    ScreenEnv *env = nullptr;
    QString m_redOverBlue;
    QQmlEngine *engine = nullptr;
    QQuickWindow *window = nullptr;

    QQuickItem *loader() const { return window->findChild<QQuickItem *>(QStringLiteral("loader")); }
    QQuickItem *screen() const { return loader()->property("item").value<QQuickItem *>(); }
    VideoPlayerScreenState *state() const
    {
        return screen()->property("screenState").value<VideoPlayerScreenState *>();
    }
    QQuickItem *part(const char *name) const { return screen()->findChild<QQuickItem *>(QString::fromLatin1(name)); }

    void show(const VideoItem &video, bool offlineOnly)
    {
        window->setProperty("lecture", QVariant::fromValue(video));
        window->setProperty("lectureModule", QVariant::fromValue(ModuleItem(subject, QStringLiteral("Risk"), 1, {video})));
        window->setProperty("offlineOnly", offlineOnly);
        loader()->setProperty("active", true);
        QVERIFY(screen());
        QVERIFY(state());
    }

private slots:
    void initTestCase()
    {
        env = new ScreenEnv();
        m_redOverBlue = makeLecture(env->dir.path(), QStringLiteral("red_over_blue.mp4"), 20,
                                    QStringLiteral("color=c=red:size=320x240:rate=25,"
                                                   "drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill"),
                                    25, true);
        engine = new QQmlEngine();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }

    void cleanupTestCase()
    {
        delete engine;
        env->app.reset();
        delete env;
    }

    void init()
    {
        env->reset();
        QQmlComponent component(engine);
        component.setData(windowQml, QUrl());
        window = qobject_cast<QQuickWindow *>(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        // The screen's player releases its video output after the window has gone.
        QTest::qWait(300);
    }

    void downloadedLectureShowsItsPicture()
    {
        const VideoItem video = lecture(QStringLiteral("v1"));
        env->download(video, m_redOverBlue);
        show(video, false);
        QVERIFY(part("loadingLayer")->isVisible());
        QVERIFY(!part("errorOverlay")->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading(), 15000);
        QVERIFY2(!state()->hasError(), qPrintable(state()->errorMessageText()));
        QVERIFY(state()->isOfflineMode());
        QVERIFY(!part("loadingLayer")->isVisible());
        QVERIFY(part("videoView")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(state()->position() > 0.5, 15000);

        // Red over blue fills the 4:3 window: top half red, bottom half blue.
        QImage shot;
        const auto pictureShown = [&] {
            shot = window->grabWindow();
            return isRed(shot.pixel(320, 100)) && isBlue(shot.pixel(320, 380));
        };
        QTRY_VERIFY_WITH_TIMEOUT(pictureShown(), 15000);
        QVERIFY(isRed(shot.pixel(40, 20)));
        QVERIFY(isBlue(shot.pixel(600, 460)));

        // Leaving: the screen goes, its position is saved once and the platform is asked back.
        QTRY_VERIFY(state()->duration() >= 1);
        loader()->setProperty("active", false);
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
            QCOMPARE(part(name)->isVisible(), visible == QLatin1String(name));
        QCOMPARE(part("videoView")->isVisible(), visible != QLatin1String("lockedPanel"));
        if (visible == QLatin1String("errorOverlay")) {
            QCOMPARE(part("errorText")->property("text").toString(),
                     QStringLiteral("This video is not downloaded yet.\n"
                                    "Please download it from the Offline Downloads tab to play offline."));
            QCOMPARE(part("retryButton")->property("text").toString(), QStringLiteral("Retry"));
            QVERIFY(part("retryButton")->isVisible());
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
        QTRY_VERIFY_WITH_TIMEOUT(part("errorOverlay")->isVisible(), 15000);
        QVERIFY(!part("loadingLayer")->isVisible());
        QCOMPARE(part("errorText")->property("text").toString(),
                 QStringLiteral("This lecture could not be loaded from the server.\n"
                                "Check your connection and try again."));
        QVERIFY(part("retryButton")->isVisible());
        QVERIFY(!state()->player()->playing());

        env->server.on("GET", streamPath, ScriptedAnswer::file(m_redOverBlue).withRanges());
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(part("retryButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading() && !state()->hasError(), 15000);
        QVERIFY(!part("errorOverlay")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(state()->isPlaying() && state()->position() > 0.5, 15000);
    }

    // "Retry" after the lecture has been downloaded plays it.
    void retryPlaysOnceDownloaded()
    {
        const VideoItem video = lecture(QStringLiteral("v3"));
        show(video, true);
        QTRY_VERIFY_WITH_TIMEOUT(part("errorOverlay")->isVisible(), 15000);
        env->download(video, m_redOverBlue);
        QQuickItem *retry = part("retryButton");
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(retry));
        QTRY_VERIFY_WITH_TIMEOUT(!state()->isLoading() && !state()->hasError(), 15000);
        QVERIFY(!part("errorOverlay")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(state()->position() > 0.5, 15000);
    }
};

VELCARION_SCREEN_TEST_MAIN(VideoPlayerScreenViewTest)
#include "test_video_player_screen_view.moc"
