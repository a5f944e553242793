// The desktop host in this process: the main window's wake-up, the plugin registration order, the
// engine's system channels and the end of the main loop when the window closes.
#include "linux/runner/app_delegate.h"
#include "linux/runner/main_window.h"

#include "engine/channel_names.h"
#include "engine/engine_view_controller.h"
#include "engine/method_channel.h"
#include "plugins/preferences/preferences_plugin.h"
#include "support/qml_warning_gate.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;

namespace {
// Every native plugin of the host, in the order it must be registered.
const QStringList fullOrder{"DeviceInfoPlugin",   "GoogleSignInPlugin",    "VideoLibrariesPlugin",
                            "VideoOutputPlugin",  "PackageInfoPlugin",     "DocumentsFolderPlugin",
                            "PreferencesPlugin",  "UrlLauncherPlugin",     "WakelockPlugin"};

Task<QVariant> systemCall(const QString &method, const QVariant &arguments = {})
{
    return MethodChannel(QString::fromLatin1(channels::platform)).invoke(method, arguments);
}
} // namespace

class HostWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // A woken main window whose preferences go to this test's folder.
    std::unique_ptr<MainWindow> wakeWindow(const QRect &frame)
    {
        auto window = std::make_unique<MainWindow>(frame);
        window->awakeFromNib();
        PreferencesPlugin::install(dir.filePath("prefs.ini"));
        return window;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void windowKeepsTheFrameItWasGiven()
    {
        // The engine's view alone would resize a window to its own preferred size...
        QQuickWindow bare;
        bare.setGeometry(QRect(50, 60, 1000, 700));
        EngineViewController controller;
        controller.attachToWindow(&bare);
        QCOMPARE(bare.size(), QSize(EngineViewController::preferredWidth, EngineViewController::preferredHeight));

        // ...the main window restores the frame it was created with.
        const QRect frame(140, 90, 1024, 720);
        auto window = wakeWindow(frame);
        QCOMPARE(window->geometry(), frame);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), frame.size());
        QCOMPARE(window->viewController()->view()->size(), QSizeF(frame.size()));
        QCOMPARE(window->viewController()->window(), window.get());
    }

    void pluginsRegisterInTheirFixedOrder()
    {
        auto window = wakeWindow(QRect(0, 0, 800, 600));
        // Each of the nine asked for once, under its class name, in the fixed order.
        QCOMPARE(window->viewController()->registrarRequests(), fullOrder);
    }

    void registeredPluginsAnswerOnTheirChannels_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::newRow("1 device information") << channels::deviceInfo << "getInfo" << QVariant();
        QTest::newRow("2 Google sign-in") << channels::googleSignIn << "signOut" << QVariant();
        QTest::newRow("4 video output: no player, an error answer")
            << channels::videoOutput << "create" << QVariant(QVariantMap{});
        QTest::newRow("5 package information") << channels::packageInfo << "getAll" << QVariant();
        QTest::newRow("6 documents folder") << channels::documentsFolder << "getDocumentsPath" << QVariant();
        QTest::newRow("7 preferences") << channels::preferences << "getAll" << QVariant(QVariantMap{{"prefix", ""}});
        QTest::newRow("8 URL opening") << channels::urlLauncher << "canLaunch"
                                       << QVariant(QVariantMap{{"url", "https://example.org/"}});
        QTest::newRow("9 display wake") << channels::wakelock << "isEnabled" << QVariant();
    }

    void registeredPluginsAnswerOnTheirChannels()
    {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        auto window = wakeWindow(QRect(0, 0, 800, 600));
        // Some plugin of this host answers there: whatever it says, it is no missing implementation.
        bool done = false;
        QString missing;
        detach(QCoreApplication::instance(), [](QString c, QString m, QVariant a, bool *flag, QString *miss) -> Task<void> {
            try {
                co_await MethodChannel(c).invoke(m, a);
            } catch (const MissingPluginException &e) {
                *miss = QString::fromUtf8(e.what());
            } catch (const std::exception &) {
            }
            *flag = true;
        }(channel, method, arguments, &done, &missing));
        QTRY_VERIFY(done);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void systemUiModes()
    {
        auto window = wakeWindow(QRect(100, 100, 900, 600));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bool done = false;
        auto run = [&](Task<QVariant> call) {
            done = false;
            detach(QCoreApplication::instance(), [](Task<QVariant> c, bool *flag) -> Task<void> {
                co_await c;
                *flag = true;
            }(std::move(call), &done));
            return QTest::qWaitFor([&] { return done; }, 5000);
        };
        QVERIFY(run(systemCall("setPreferredOrientations", QStringList{"portraitUp", "portraitDown"})));
        QVERIFY(run(systemCall("setEnabledSystemUIMode", QVariantMap{{"mode", "immersive"}})));
        QTRY_VERIFY(window->windowStates() & Qt::WindowFullScreen);
        QVERIFY(run(systemCall("setEnabledSystemUIMode", QVariantMap{{"mode", "edgeToEdge"}})));
        QTRY_VERIFY(!(window->windowStates() & Qt::WindowFullScreen));
    }

    void lifecycleStatesReachTheApplication()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("window focus decides the state: needs an X display (xvfb-run)");
        QStringList states;
        MethodChannel(QString::fromLatin1(channels::lifecycle))
            .setMethodCallHandler([&](const QString &method, const QVariant &arguments, const MethodResult &result) {
                if (method == QLatin1String("stateChanged"))
                    states << arguments.toString();
                result.success();
            });
        auto window = wakeWindow(QRect(100, 100, 640, 480));
        window->show();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Resumed: told, or already so when the engine started (an earlier window of this process had
        // the focus). Other programs on the display may take the focus again afterwards.
        QTRY_VERIFY(states.contains(QStringLiteral("resumed"))
                    || window->viewController()->lifecycleState() == QLatin1String("resumed"));
        // Losing the focus (the only window goes away) makes the application inactive.
        window->hide();
        QTRY_COMPARE(window->viewController()->lifecycleState(), QStringLiteral("inactive"));
        QTRY_VERIFY(!states.isEmpty() && states.last() == QLatin1String("inactive"));
        MethodChannel(QString::fromLatin1(channels::lifecycle)).setMethodCallHandler(nullptr);
    }

    void closingTheWindowEndsTheMainLoop_data()
    {
        QTest::addColumn<bool>("byRequest");
        QTest::newRow("the user closes the window") << false;
        QTest::newRow("the application asks to close") << true;
    }

    void closingTheWindowEndsTheMainLoop()
    {
        QFETCH(bool, byRequest);
        static AppDelegate *delegate = new AppDelegate(qGuiApp);
        Q_UNUSED(delegate);
        auto window = wakeWindow(QRect(100, 100, 900, 600));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTimer::singleShot(0, window.get(), [&] {
            if (byRequest) {
                [[maybe_unused]] Task<QVariant> call = systemCall("closeApplication");
            } else {
                window->close();
            }
        });
        // Should the loop not end, this ends it with another value.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window->isVisible());
    }
};

VELCARION_WINDOW_TEST_MAIN(HostWindowTest)
#include "test_host_window.moc"
