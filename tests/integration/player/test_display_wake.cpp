// Display wake over a private session bus (its own dbus-daemon) with a stand-in for the desktop's
// org.freedesktop.ScreenSaver service: the application's toggles and a playing video view reach it
// as Inhibit and UnInhibit. Without a session bus (a child run of this program) only a log line.

#include "player_fixture.h"

#include "support/await_task.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "platform/wakelock.h"
#include "player/media_player.h"
#include "player/video_controller.h"
#include "player/video_view.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// main looks for this argument and, when it is present, runs runWithoutBus instead of the tests;
// withoutASessionBusOnlyALogLine starts this same executable with it.
const char *const childFlag = "--without-bus-child";

// The remote service: hands out cookies and remembers which are still held.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Call counts for each slot; the tests compare them with the number of D-Bus calls each case
    // expects.
    int inhibits = 0;
    int uninhibits = 0;
    // Cookies handed out and not yet released, so its size is the number of inhibitions in force.
    QList<uint> held;
    QStringList applications;
    QStringList reasons;
    // Cookies UnInhibit got that were never handed out or were already released, such as a second
    // release of the same cookie; every case requires it empty.
    QList<uint> unknownCookies;

    // Called from cleanup once nothing is held; m_next is left alone, so cookies keep rising
    // across cases.
    void reset()
    {
        inhibits = uninhibits = 0;
        held.clear();
        applications.clear();
        reasons.clear();
        unknownCookies.clear();
    }

public slots:
    // Exported as a bus method through ExportAllSlots in initTestCase; the first call returns 41,
    // the next 42, so no cookie repeats within one run.
    uint Inhibit(const QString &application, const QString &reason)
    {
        ++inhibits;
        applications << application;
        reasons << reason;
        held << m_next;
        return m_next++;
    }
    // removeOne returns false when the cookie is not held, and that cookie is then recorded as
    // unknown.
    void UnInhibit(uint cookie)
    {
        ++uninhibits;
        if (!held.removeOne(cookie))
            unknownCookies << cookie;
    }

private:
    uint m_next = 41;
};

// A function-local static, so startPrivateBus and the shutdown at the end of main share one
// process object.
QProcess *busDaemon()
{
    static QProcess daemon;
    return &daemon;
}

// Starts a dbus-daemon of our own and points the session bus of this process at it.
bool startPrivateBus()
{
    QProcess *daemon = busDaemon();
    daemon->start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:tmpdir=/tmp")});
    // Fails when no dbus-daemon can be run.
    if (!daemon->waitForStarted(10000))
        return false;
    QByteArray address;
    // --print-address=1 writes the address and a newline to stdout; reading goes on until a
    // newline has arrived or 10 s pass without output.
    while (!address.contains('\n') && daemon->waitForReadyRead(10000))
        address += daemon->readAllStandardOutput();
    address = address.trimmed();
    if (address.isEmpty())
        return false;
    // Qt reads this variable when it first opens the session bus, so every later sessionBus() call
    // lands on this daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return true;
}

// The child run: no session bus at all; a toggle must still answer success.
int runWithoutBus(int argc, char **argv)
{
    // An address that cannot be reached, so the plugin finds no session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velcarion-no-bus");
    QCoreApplication app(argc, argv);
    registerPlayerPlugins();
    try {
        // One toggle on and one off, each through the method channel; the parent expects one "No
        // session bus" log line for each.
        for (bool enable : {true, false}) {
            QVariantMap args{{QStringLiteral("enable"), enable}};
            // awaitTask rethrows a failed toggle as an exception, which turns into exit code 1
            // below.
            awaitTask(MethodChannel(QString::fromLatin1(channels::wakelock)).invoke(QStringLiteral("toggle"), args));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "toggle failed: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

class TestDisplayWake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        // A second, named connection to the same daemon; the name lets cleanupTestCase disconnect
        // it.
        m_serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("fake-screensaver")));
        QVERIFY(m_serviceBus->isConnected());
        QVERIFY(m_serviceBus->registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &m_service,
                                             QDBusConnection::ExportAllSlots));
        QVERIFY(m_serviceBus->registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(m_dir.isValid());
        // 20 s keeps the lecture playing through the whole view test; the 1.2 s file ends within
        // the end-of-lecture test's timeout.
        m_video = makeVideo(m_dir.path(), QStringLiteral("lecture.mp4"), 20.0, QStringLiteral("testsrc2=size=320x240"));
        m_short = makeVideo(m_dir.path(), QStringLiteral("short.mp4"), 1.2, QStringLiteral("testsrc2=size=160x120"));
    }

    void cleanup()
    {
        // Leave the display free for the next case.
        Wakelock::toggle(false);
        QTRY_VERIFY(m_service.held.isEmpty());
        // Lets any late call arrive before reset, so it is not counted in the next case.
        QTest::qWait(100);
        m_service.reset();
    }

    void togglesReachTheService_data()
    {
        QTest::addColumn<QList<bool>>("requests"); // sent one after another without waiting
        QTest::addColumn<int>("inhibits");
        QTest::addColumn<int>("uninhibits");
        QTest::addColumn<bool>("heldAtTheEnd");
        QTest::newRow("on") << QList<bool>{true} << 1 << 0 << true;
        QTest::newRow("on, off") << QList<bool>{true, false} << 1 << 1 << false;
        QTest::newRow("on twice: one inhibition") << QList<bool>{true, true} << 1 << 0 << true;
        QTest::newRow("off while nothing is held") << QList<bool>{false} << 0 << 0 << false;
        // Three requests sent before any answer still reach the service as a single Inhibit with
        // no UnInhibit.
        QTest::newRow("on, off, on before any answer") << QList<bool>{true, false, true} << 1 << 0 << true;
    }
    void togglesReachTheService()
    {
        QFETCH(QList<bool>, requests);
        QFETCH(int, inhibits);
        QFETCH(int, uninhibits);
        QFETCH(bool, heldAtTheEnd);
        for (bool request : requests)
            Wakelock::toggle(request);
        QTRY_COMPARE(m_service.inhibits, inhibits);
        QTRY_COMPARE(m_service.uninhibits, uninhibits);
        QTRY_COMPARE(m_service.held.size(), heldAtTheEnd ? 1 : 0);
        // After the counts match, a further wait shows no late call changes them.
        QTest::qWait(300); // nothing more arrives afterwards
        QCOMPARE(m_service.inhibits, inhibits);
        QCOMPARE(m_service.uninhibits, uninhibits);
        QVERIFY(m_service.unknownCookies.isEmpty());
        for (const QString &reason : m_service.reasons)
            QVERIFY(!reason.isEmpty());
        for (const QString &application : m_service.applications)
            QVERIFY(!application.isEmpty());
    }

    // The display is held only while the player plays, the view is visible and the view's wakelock
    // option is on; each change below must release or take it again.
    void aPlayingViewKeepsTheDisplayAwake()
    {
        Rig rig;
        MediaPlayer &player = rig.player;
        VideoView view;
        view.setController(&rig.controller);
        // Making the view and giving it a controller inhibits nothing before playback starts.
        QCOMPARE(m_service.inhibits, 0);

        awaitTask(player.open(m_video));
        QTRY_VERIFY(player.playing());
        QTRY_COMPARE(m_service.held.size(), 1);

        awaitTask(player.pause());
        QTRY_VERIFY(m_service.held.isEmpty());
        player.playOrPause();
        QTRY_COMPARE(m_service.held.size(), 1);

        view.setWakelock(false); // the view's option: playing without keeping the display awake
        QTRY_VERIFY(m_service.held.isEmpty());
        view.setWakelock(true);
        QTRY_COMPARE(m_service.held.size(), 1);

        view.setVisible(false);
        QTRY_VERIFY(m_service.held.isEmpty());
        view.setVisible(true);
        QTRY_COMPARE(m_service.held.size(), 1);

        // Disposing the player while it still plays must also release the hold.
        awaitTask(player.dispose());
        QTRY_VERIFY(m_service.held.isEmpty());
        QVERIFY(m_service.unknownCookies.isEmpty());
    }

    // A lecture watched to its end lets the display sleep.
    void theEndOfTheLectureReleasesTheDisplay()
    {
        Rig rig;
        MediaPlayer &player = rig.player;
        VideoView view;
        view.setController(&rig.controller);
        awaitTask(player.open(m_short));
        QTRY_COMPARE(m_service.held.size(), 1);
        // The 1.2 s file should stop playing by itself well within 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(!player.playing(), 10000);
        // Shows that playback stopped at the file's end rather than early.
        QVERIFY(player.position() >= 1.0);
        QTRY_VERIFY(m_service.held.isEmpty());
        // One inhibition over the whole lecture: no release and re-take while it played.
        QCOMPARE(m_service.inhibits, 1);
        QVERIFY(m_service.unknownCookies.isEmpty());
        awaitTask(player.dispose());
    }

    void withoutASessionBusOnlyALogLine()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the address keeps the child from inheriting this process's private bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childFlag)});
        QVERIFY(child.waitForFinished(60000));
        const QString log = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, qPrintable(log));
        // Two toggles give exactly two such lines.
        QCOMPARE(log.count(QStringLiteral("[WakelockPlugin] No session bus")), 2);
        QVERIFY2(!log.contains(QStringLiteral("could not be kept awake")), qPrintable(log));
    }

    void cleanupTestCase()
    {
        // Frees the service name on the private daemon before the named connection closes.
        m_serviceBus->unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

private:
    // Registered on m_serviceBus as a raw pointer, so it must live as long as that registration.
    FakeScreenSaver m_service;
    std::unique_ptr<QDBusConnection> m_serviceBus;
    QTemporaryDir m_dir;
    QString m_video;
    QString m_short; // 1.2 s
};

int main(int argc, char **argv)
{
    // Checked before the private bus is started, so the child never starts a dbus-daemon.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], childFlag) == 0)
            return runWithoutBus(argc, argv);
    // The bus must be ours before anything in Qt opens the session bus.
    if (!startPrivateBus()) {
        std::fprintf(stderr, "no private dbus-daemon could be started\n");
        return 1;
    }
    // Must be set before the QGuiApplication below is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        registerPlayerPlugins();
        TestDisplayWake test;
        status = QTest::qExec(&test, argc, argv);
    }
    // --nofork keeps the daemon as this QProcess, so killing it here ends the private bus.
    busDaemon()->kill();
    busDaemon()->waitForFinished(5000);
    return status;
}

#include "test_display_wake.moc"
