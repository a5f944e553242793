// The account text's glide in a real window, by pixels: a first place is taken at once, a new one is
// reached along the curve, and the window draws frames for the glide only when nothing else does
// (over a playing video the glide rides on the video's frames).

#include "support/qml_warning_gate.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const char *windowQml = R"(
import QtQuick
import Velcarion
Window {
    width: 400
    height: 300
    visible: true
    color: "black"
    property alias glide: glide
    Rectangle { id: square; width: 20; height: 20; color: "white" }
    ShaderEffectSource { id: picture; sourceItem: square; hideSource: true; visible: false }
    GlidingPicture {
        id: glide
        anchors.fill: parent
        source: picture
        target: Qt.point(10, 10)
        pictureSize: Qt.size(20, 20)
        duration: 500
    }
}
)";

bool white(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }
bool black(QRgb c) { return qRed(c) < 30 && qGreen(c) < 30 && qBlue(c) < 30; }

} // namespace

class WatermarkGlideTest : public QObject {
    Q_OBJECT

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *glide = nullptr;

    // The square drawn at place, and nowhere else of the places checked.
    bool drawnAt(QPointF place, QPointF elsewhere)
    {
        const QImage shot = window->grabWindow();
        return white(shot.pixel((place + QPointF(10, 10)).toPoint()))
               && black(shot.pixel((elsewhere + QPointF(10, 10)).toPoint()));
    }

private slots:
    void init()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        glide = window->property("glide").value<QQuickItem *>();
        QVERIFY(glide);
    }

    void cleanup() { window.reset(); }

    // Without frame pacing the glide draws its own frames; with it, and nothing else drawing, it
    // draws none until its time is over, and then its end place once.
    void glideToANewPlace_data()
    {
        QTest::addColumn<bool>("framePaced");
        QTest::newRow("not paced") << false;
        QTest::newRow("paced, nothing else drawing") << true;
    }
    void glideToANewPlace()
    {
        QFETCH(bool, framePaced);
        const QPointF first(10, 10), next(300, 200);
        QTRY_VERIFY(drawnAt(first, next));
        QVERIFY(!glide->property("gliding").toBool());
        glide->setProperty("framePaced", framePaced);
        // What the window's first frames asked for is drawn: no frame for a while.
        QSignalSpy frames(window.get(), &QQuickWindow::frameSwapped);
        for (qsizetype seen = -1; seen != frames.size();) {
            seen = frames.size();
            QTest::qWait(200);
        }
        frames.clear();

        glide->setProperty("target", next);
        QVERIFY(glide->property("gliding").toBool());
        // Along the line between the two places, never back.
        QPointF last = first;
        QSignalSpy ended(glide, SIGNAL(glidingChanged()));
        while (glide->property("gliding").toBool()) {
            QPointF at;
            QMetaObject::invokeMethod(glide, "drawnPosition", Q_RETURN_ARG(QPointF, at));
            QVERIFY2(at.x() >= last.x() && at.y() >= last.y() && at.x() <= next.x() && at.y() <= next.y(),
                     qPrintable(QStringLiteral("%1,%2 after %3,%4").arg(at.x()).arg(at.y()).arg(last.x()).arg(last.y())));
            QCOMPARE(qRound((at.y() - first.y()) * 290 - (at.x() - first.x()) * 190), 0);
            last = at;
            QTest::qWait(20);
        }
        if (framePaced)
            QTRY_COMPARE(frames.size(), 1); // the end place, once the time is over
        else
            QVERIFY2(frames.size() >= 5, qPrintable(QString::number(frames.size())));
        QTest::qWait(100);
        if (framePaced)
            QCOMPARE(frames.size(), 1);
        QVERIFY(drawnAt(next, first));
    }

    // A new place while gliding: the glide turns from where the picture is, not from the old start.
    void aNewPlaceWhileGliding()
    {
        QTRY_VERIFY(drawnAt(QPointF(10, 10), QPointF(300, 200)));
        glide->setProperty("duration", 2000); // long enough to catch it halfway on a busy machine
        glide->setProperty("target", QPointF(300, 10));
        QPointF turn;
        QTRY_VERIFY((QMetaObject::invokeMethod(glide, "drawnPosition", Q_RETURN_ARG(QPointF, turn)), turn.x() > 50));
        QVERIFY(turn.x() < 300);
        glide->setProperty("target", QPointF(10, 200));
        QPointF after;
        QMetaObject::invokeMethod(glide, "drawnPosition", Q_RETURN_ARG(QPointF, after));
        QVERIFY2(std::abs(after.x() - turn.x()) < 60, qPrintable(QString::number(after.x())));
        QTRY_VERIFY(!glide->property("gliding").toBool());
        QVERIFY(drawnAt(QPointF(10, 200), QPointF(300, 10)));
    }
};

VELCARION_WINDOW_TEST_MAIN(WatermarkGlideTest)
#include "test_watermark_glide.moc"
