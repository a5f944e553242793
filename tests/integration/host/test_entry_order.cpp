// The entry's steps, one after another, each awaited before the next: the orientation request, then
// the encrypted store (which asks for the device identity), then the root, and libmpv only once the
// root's first frame is on screen. The engine's orientation answer and the device query are answered
// late by this test to prove the waiting.
#include "engine/channel_names.h"
#include "engine/engine_view_controller.h"
#include "engine/method_channel.h"
#include "player/mpv_library.h"
#include "plugins/preferences/preferences_plugin.h"
#include "support/qml_warning_gate.h"
#include "unit/foundation/foundation_fixture.h"
#include "velcarion_app.h"

#include <QQuickWindow>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::testing;

class EntryOrderTest : public QObject {
    Q_OBJECT
private slots:
    void stepsRunInOrderAndEachIsAwaited()
    {
        QVERIFY(!MpvLibrary::isLoaded());
        PreferencesFixture prefs;
        QStringList events;
        bool rootMountedBeforeDeviceAnswer = false;
        bool libmpvOpenAtFirstFrame = true;

        QQuickWindow window;
        window.resize(640, 480);
        EngineViewController controller;
        controller.attachToWindow(&window);
        connect(&controller, &EngineViewController::rootMounted, this, [&] { events << "root mounted"; });
        connect(&controller, &EngineViewController::frameDrawn, this, [&] {
            libmpvOpenAtFirstFrame = MpvLibrary::isLoaded();
            events << "first frame";
        });

        // The engine's orientation answer comes 100 ms late.
        MethodChannel(QString::fromLatin1(channels::platform))
            .setMethodCallHandler([&](const QString &method, const QVariant &arguments, const MethodResult &result) {
                events << QStringLiteral("%1(%2), libmpv %3")
                              .arg(method, arguments.toStringList().join(','),
                                   MpvLibrary::isLoaded() ? "open" : "closed");
                QTimer::singleShot(100, this, [&events, result] {
                    events << "orientations answered";
                    result.success();
                });
            });
        // The device query (asked by the store's initialisation) is answered 100 ms late too.
        const QVariantMap answer = deviceAnswer(QStringLiteral("Studio"), QStringLiteral("GUID-7"));
        MethodChannel(QString::fromLatin1(channels::deviceInfo))
            .setMethodCallHandler([&, answer](const QString &, const QVariant &, const MethodResult &result) {
                events << QStringLiteral("device query, libmpv %1").arg(MpvLibrary::isLoaded() ? "open" : "closed");
                QTimer::singleShot(100, this, [&, answer, result] {
                    rootMountedBeforeDeviceAnswer = controller.rootItem() != nullptr;
                    events << "device answered";
                    result.success(answer);
                });
            });

        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(controller.entryFinished(), 10000);
        QCOMPARE(controller.entryError(), QString());
        QVERIFY(!rootMountedBeforeDeviceAnswer);
        QVERIFY(!libmpvOpenAtFirstFrame);
        // The entry ends once libmpv is open.
        QVERIFY(MpvLibrary::isLoaded());
        const QStringList expected{
            "setPreferredOrientations(portraitUp,portraitDown), libmpv closed",
            "orientations answered",
            "device query, libmpv closed",
            "device answered",
            "root mounted",
            "first frame",
        };
        QCOMPARE(events, expected);
        // The store's key was derived before the root: the fingerprint is on disk.
        QVERIFY(prefs.onDisk("device_persistent_fingerprint").toString().startsWith("mac_"));
        QVERIFY(VelcarionApp::instance());
    }
};

VELCARION_WINDOW_TEST_MAIN(EntryOrderTest)
#include "test_entry_order.moc"
