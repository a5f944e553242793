// The video view in a real window: a lecture made by ffmpeg (red over blue) plays through libmpv and
// the video-output plugin, and the window's pixels show it fitted inside the view on black.
// Run once with the OpenGL scene graph and once with the software one (-software-scene-graph).

#include "player_fixture.h"

#include "support/await_task.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "player/video_view.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItemGrabResult>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace velcarion;
using namespace velcarion::test;

namespace {

const QSize videoSize(320, 240);

QRect fitted(QSize frame, QSize bounds)
{
    const double scale = qMin(double(bounds.width()) / frame.width(), double(bounds.height()) / frame.height());
    const QSize size(qRound(frame.width() * scale), qRound(frame.height() * scale));
    return QRect(QPoint((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2), size);
}

bool near(QRgb pixel, QColor want)
{
    return qAbs(qRed(pixel) - want.red()) < 64 && qAbs(qGreen(pixel) - want.green()) < 64 &&
           qAbs(qBlue(pixel) - want.blue()) < 64;
}

// A pixel to look at (in view units, scaled to the image) and the colour it should have.
struct Probe {
    QPointF at;
    QColor want;
    const char *what;
};

// Empty when every probe sees its colour, otherwise what each wrong one saw.
QString wrongProbes(const QImage &grabbed, const std::vector<Probe> &probes, double ratio = 1.0)
{
    if (grabbed.isNull())
        return QStringLiteral("no image");
    const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
    QStringList wrong;
    for (const Probe &probe : probes) {
        const QPoint pixel(qBound(0, qRound(probe.at.x() * ratio), image.width() - 1),
                           qBound(0, qRound(probe.at.y() * ratio), image.height() - 1));
        const QRgb seen = image.pixel(pixel);
        if (!near(seen, probe.want))
            wrong << QStringLiteral("%1 at %2,%3 is #%4, wanted %5")
                         .arg(QLatin1String(probe.what))
                         .arg(pixel.x())
                         .arg(pixel.y())
                         .arg(seen & 0xffffff, 6, 16, QLatin1Char('0'))
                         .arg(probe.want.name());
    }
    return wrong.join(QStringLiteral("; "));
}

// Empty when the image shows the red-over-blue picture fitted into a view of viewSize on black,
// otherwise what is wrong (QTRY prints the last one).
QString mismatch(const QImage &grabbed, QSize viewSize)
{
    const QRect picture = fitted(videoSize, viewSize);
    std::vector<Probe> probes{
        {QPointF(picture.center().x(), picture.top() + picture.height() * 0.25), Qt::red, "upper half"},
        {QPointF(picture.center().x(), picture.top() + picture.height() * 0.75), Qt::blue, "lower half"},
        {QPointF(picture.left() + 4, picture.top() + 4), Qt::red, "upper left corner"},
        {QPointF(picture.right() - 4, picture.bottom() - 4), Qt::blue, "lower right corner"},
    };
    if (picture.left() > 8) {
        probes.push_back({QPointF(picture.left() / 2.0, viewSize.height() / 2.0), Qt::black, "left bar"});
        probes.push_back({QPointF(picture.right() + (viewSize.width() - picture.right()) / 2.0, viewSize.height() / 2.0), Qt::black, "right bar"});
    }
    if (picture.top() > 8) {
        probes.push_back({QPointF(viewSize.width() / 2.0, picture.top() / 2.0), Qt::black, "top bar"});
        probes.push_back({QPointF(viewSize.width() / 2.0, picture.bottom() + (viewSize.height() - picture.bottom()) / 2.0), Qt::black, "bottom bar"});
    }
    return wrongProbes(grabbed, probes, grabbed.isNull() ? 1.0 : double(grabbed.width()) / viewSize.width());
}

// What the window's scene graph renders. OpenGL reads the window back; the software adaptation's
// read-back comes back empty on this Qt, so there the content item is rendered into an image. Not the
// X server's copy: other tests' windows may cover ours on a shared display.
QImage rendered(QQuickWindow &window)
{
    if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL)
        return window.grabWindow();
    QSharedPointer<QQuickItemGrabResult> result = window.contentItem()->grabToImage();
    if (!result || !QTest::qWaitFor([&] { return !result->image().isNull(); }, 5000))
        return {};
    return result->image();
}

QString mismatchShown(QQuickWindow &window, QSize viewSize) { return mismatch(rendered(window), viewSize); }

QRgb shownPixel(QQuickWindow &window, QPoint at)
{
    const QImage image = rendered(window).convertToFormat(QImage::Format_RGB32);
    return image.valid(at) ? image.pixel(at) : qRgb(255, 255, 255);
}

// A window whose only content is a VideoView filling it, bound to a player with its controller.
struct Scene {
    QQuickWindow window;
    MediaPlayer player;
    VideoController controller{&player};
    VideoView *view = nullptr;

    explicit Scene(QSize size)
    {
        window.setColor(Qt::white); // anything the view does not cover would show white, not black
        window.resize(size);
        view = new VideoView(window.contentItem());
        view->setSize(size);
        QObject::connect(&window, &QWindow::widthChanged, view, [this](int w) { view->setWidth(w); });
        QObject::connect(&window, &QWindow::heightChanged, view, [this](int h) { view->setHeight(h); });
        view->setController(&controller);
        awaitTask(player.setStringProperty(QStringLiteral("ao"), QStringLiteral("null")));
    }
    ~Scene()
    {
        if (!player.isDisposed())
            awaitTask(player.dispose());
    }
};

} // namespace

class TestVideoView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeVideo(m_dir.path(), QStringLiteral("lecture.mp4"), 20.0, redOverBlueSource());
    }

    void showsTheFrameFittedOnBlack_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("resizedTo"); // invalid: stays
        QTest::newRow("wider window: bars left and right") << QSize(480, 240) << QSize();
        QTest::newRow("taller window: bars above and below") << QSize(240, 360) << QSize();
        QTest::newRow("same aspect") << QSize(400, 300) << QSize();
        QTest::newRow("resized from wide to tall while playing") << QSize(480, 240) << QSize(260, 400);
    }
    void showsTheFrameFittedOnBlack()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, resizedTo);
        Scene scene(size);
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        awaitTask(scene.player.open(m_video));
        QTRY_VERIFY_WITH_TIMEOUT(scene.player.position() > 0.2, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(mismatchShown(scene.window, size), QString(), 15000);

        if (resizedTo.isValid()) {
            scene.window.resize(resizedTo);
            QTRY_COMPARE(scene.view->size(), QSizeF(resizedTo));
            QTRY_COMPARE_WITH_TIMEOUT(mismatchShown(scene.window, resizedTo), QString(), 15000);
        }
    }

    // A view that does not fill its window: the picture lands at the view's place, the window around it
    // keeps its pixels, an item above the view stays on top, and a clipping parent cuts the picture.
    void showsThePictureAtTheViewsPlace_data()
    {
        QTest::addColumn<bool>("clipped");
        QTest::newRow("inside a larger window, under an overlay") << false;
        QTest::newRow("cut by a clipping parent") << true;
    }
    void showsThePictureAtTheViewsPlace()
    {
        QFETCH(bool, clipped);
        const QSize viewSize(320, 240);
        const QPoint viewAt(120, 80); // the frame item at 100,50, the view at 20,30 inside it
        const int clipBottom = 200;   // window y where the clipping frame ends
        QQuickWindow window;
        window.resize(600, 420);
        // Items made from QML: a white background (the software grab leaves the window's colour out)
        // and a green rectangle above the view, over its right edge and past it.
        QQmlEngine engine;
        auto rectangle = [&](const char *properties, QQuickItem *parent) {
            QQmlComponent component(&engine);
            component.setData(QByteArray("import QtQuick\nRectangle { ") + properties + " }", QUrl());
            auto *item = qobject_cast<QQuickItem *>(component.create());
            if (item) {
                item->setParent(parent); // deleted with the window's items
                item->setParentItem(parent);
            }
            return item;
        };
        QVERIFY(rectangle("width: 600; height: 420; color: \"white\"", window.contentItem()));
        auto *frame = new QQuickItem(window.contentItem());
        frame->setPosition(QPointF(100, 50));
        frame->setSize(QSizeF(360, clipped ? clipBottom - 50 : 320));
        frame->setClip(clipped);
        MediaPlayer player;
        VideoController controller(&player);
        auto *view = new VideoView(frame);
        view->setPosition(QPointF(20, 30));
        view->setSize(viewSize);
        view->setController(&controller);
        QVERIFY(rectangle("x: 300; y: 100; width: 60; height: 40; color: \"#00ff00\"", frame));

        awaitTask(player.setStringProperty(QStringLiteral("ao"), QStringLiteral("null")));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        awaitTask(player.open(m_video));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0.2, 15000);

        std::vector<Probe> probes{
            {QPointF(60, 40), Qt::white, "left of and above the view"},
            {QPointF(520, 300), Qt::white, "right of it"},
            {QPointF(280, 60), Qt::white, "above it"},
            {QPointF(viewAt.x() + 160, viewAt.y() + 60), Qt::red, "the picture's upper half"},
            {QPointF(430, 170), QColor(0, 255, 0), "the overlay"},
        };
        if (clipped) {
            probes.push_back({QPointF(viewAt.x() + 160, clipBottom + 40), Qt::white, "the cut-off lower half"});
        } else {
            probes.push_back({QPointF(viewAt.x() + 160, viewAt.y() + 180), Qt::blue, "the picture's lower half"});
            probes.push_back({QPointF(280, 360), Qt::white, "below it"});
        }
        auto wrongPixels = [&] { return wrongProbes(rendered(window), probes); };
        QTRY_COMPARE_WITH_TIMEOUT(wrongPixels(), QString(), 15000);
        if (!clipped) {
            const QImage shown = rendered(window).copy(QRect(viewAt, viewSize));
            QCOMPARE(mismatch(shown, viewSize), QString());
        }
        awaitTask(player.dispose());
    }

    void disposingThePlayerLeavesOnlyBlack()
    {
        Scene scene(QSize(320, 240));
        showPlaying(scene);
        if (QTest::currentTestFailed())
            return;
        awaitTask(scene.player.dispose());
        QTRY_VERIFY_WITH_TIMEOUT(near(shownPixel(scene.window, QPoint(160, 60)), Qt::black), 5000);
        QVERIFY(near(shownPixel(scene.window, QPoint(160, 180)), Qt::black));
    }

    // With a render thread of its own, each new frame is a repaint by that thread alone: the GUI
    // thread is not held for a synchronisation per frame, so a busy page keeps its GUI thread free.
    void newFramesRepaintWithoutSynchronisingTheGuiThread()
    {
        // Declared before the scene: its window's render thread writes them until the scene is gone.
        std::atomic_int frames = 0, syncs = 0;
        std::atomic_bool renderThread = false;
        Scene scene(QSize(320, 240));
        showPlaying(scene);
        if (QTest::currentTestFailed())
            return;
        QObject::connect(&scene.window, &QQuickWindow::frameSwapped, &scene.window, [&] {
            ++frames;
            renderThread = QThread::currentThread() != scene.window.thread();
        }, Qt::DirectConnection);
        QObject::connect(&scene.window, &QQuickWindow::beforeSynchronizing, &scene.window, [&] { ++syncs; },
                         Qt::DirectConnection);
        const double from = scene.player.position();
        QTRY_VERIFY_WITH_TIMEOUT(scene.player.position() > from + 1.5 && frames > 10, 15000);
        if (!renderThread)
            QSKIP("the scene graph renders on the GUI thread here");
        // Some synchronisations come from elsewhere (the window's own updates); far fewer than frames.
        QVERIFY2(syncs * 4 < frames, qPrintable(QStringLiteral("%1 synchronisations for %2 frames").arg(int(syncs)).arg(int(frames))));
    }

private:
    // The scene's window shown with the lecture playing in it, once its picture is on screen.
    void showPlaying(Scene &scene)
    {
        scene.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        awaitTask(scene.player.open(m_video));
        QTRY_COMPARE_WITH_TIMEOUT(mismatchShown(scene.window, scene.window.size()), QString(), 15000);
    }

    QTemporaryDir m_dir;
    QString m_video;
};

VELCARION_PLAYER_TEST_MAIN(TestVideoView)
#include "test_video_view.moc"
