// The application library's entry run by the engine, as the host runs it, in a real window:
// without libmpv the splash says so and goes no further; with it the splash appears; a stored light
// theme shows a dark first frame and then fades to light.
#include "engine/engine_view_controller.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "core/settings.h"
#include "navigation/navigator.h"
#include "plugins/device_info/device_info_plugin.h"
#include "plugins/preferences/preferences_plugin.h"
#include "providers/theme_provider.h"
#include "services/device_service.h"
#include "services/secure_storage_service.h"
#include "support/qml_warning_gate.h"
#include "velcarion_app.h"

#include <QEasingCurve>
#include <QFont>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;

class EntryTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString prefsPath;

    // A window with the engine's view and this host's plugins; the entry runs in a later turn.
    struct Host {
        QQuickWindow window;
        std::unique_ptr<EngineViewController> controller;
    };
    std::unique_ptr<Host> startHost()
    {
        auto host = std::make_unique<Host>();
        host->window.setGeometry(QRect(80, 80, 900, 640));
        host->controller = std::make_unique<EngineViewController>();
        host->controller->attachToWindow(&host->window);
        host->window.resize(900, 640);
        DeviceInfoPlugin::install();
        PreferencesPlugin::install(prefsPath);
        host->window.show();
        return host;
    }

    QString storedFingerprint() const
    {
        return QSettings(prefsPath, QSettings::IniFormat).value("device_persistent_fingerprint").toString();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        prefsPath = dir.filePath("prefs.ini");
    }

    // Runs first: libmpv cannot be opened in this process yet. It is opened after the splash's first
    // frame, so the splash is what tells the person; the sequence stops before leaving it.
    void withoutLibmpvTheSplashSaysSoAndGoesNoFurther()
    {
        SettingsValues settings = Settings::defaults();
        settings.libmpvName = QStringLiteral("libmpv-not-installed.so.7");
        Settings::override(settings);
        qputenv("LIBMPV_LIBRARY_PATH", "/nowhere/libmpv.so.2");
        const auto restore = qScopeGuard([] {
            qunsetenv("LIBMPV_LIBRARY_PATH");
            Settings::override(Settings::defaults());
            BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder), nullptr);
        });
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[main\\] The media player library could not be opened"));
        // Nothing after libmpv may run: a documents-folder question would start the download manager.
        int documentsQuestions = 0;
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                               [&documentsQuestions](const QString &, const QVariant &,
                                                                     const MethodResult &) { ++documentsQuestions; });

        auto host = startHost();
        QTRY_VERIFY(host->controller->entryFinished());
        QVERIFY(host->controller->entryError().contains("libmpv"));
        QQuickItem *root = host->controller->rootItem();
        QVERIFY(root);
        auto *failure = root->findChild<QQuickItem *>("splashFailureText");
        QVERIFY(failure);
        QTRY_VERIFY(failure->isVisible());
        QVERIFY2(failure->property("text").toString().contains("libmpv could not be opened"),
                 qPrintable(failure->property("text").toString()));
        QVERIFY(root->findChild<QQuickItem *>("splashRetryButton")->isVisible());
        QCOMPARE(VelcarionApp::instance()->navigator()->currentRoute(), QStringLiteral("splash"));
        QCOMPARE(VelcarionApp::instance()->navigator()->depth(), 1);
        QCOMPARE(documentsQuestions, 0);
    }

    void withLibmpvTheSplashAppears()
    {
        // The start sequence waits for the documents folder, which does not answer here: the splash stays.
        QList<MethodResult> pending;
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                               [&pending](const QString &, const QVariant &, const MethodResult &result) {
                                                   pending << result;
                                               });
        const auto removeHandler = qScopeGuard(
            [] { BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder), nullptr); });
        auto host = startHost();
        // The content as the root is mounted, before any frame: it fades in from nothing.
        qreal opacityAtMount = -1;
        connect(host->controller.get(), &EngineViewController::rootMounted, this, [&] {
            if (auto *content = host->controller->rootItem()->findChild<QQuickItem *>("splashContent"))
                opacityAtMount = content->opacity();
        });
        QTRY_VERIFY(host->controller->entryFinished());
        QCOMPARE(host->controller->entryError(), QString());
        QVERIFY(host->controller->rootItem());
        QVERIFY(!storedFingerprint().isEmpty());

        auto *splash = host->controller->rootItem()->findChild<QQuickItem *>("splashScreen");
        QVERIFY(splash);
        QTRY_VERIFY(splash->isVisible() && splash->width() > 0);
        auto *content = splash->findChild<QQuickItem *>("splashContent");
        QVERIFY(content);
        QCOMPARE(opacityAtMount, 0.0);
        QTRY_COMPARE_WITH_TIMEOUT(content->opacity(), 1.0, 3000);
        QCOMPARE(host->window.title(), QStringLiteral("Velcarion Masterclass"));

        // Drawn on the dark page colour, with the logo in the middle.
        const QImage frame = host->window.grabWindow();
        QCOMPARE(frame.pixelColor(4, 4), QColor("#0D1117"));
        auto *logo = splash->findChild<QQuickItem *>("splashLogo");
        QVERIFY(logo);
        QCOMPARE(logo->property("status").toInt(), 1); // Image.Ready: the asset is in the library

        // The fade: once, 0 to 1 over 1 s, ease-in (a cubic that starts slowly).
        auto *fade = content->findChild<QObject *>("splashFade");
        QVERIFY(fade);
        QCOMPARE(fade->property("duration").toInt(), 1000);
        QCOMPARE(fade->property("from").toReal(), 0.0);
        QCOMPARE(fade->property("to").toReal(), 1.0);
        QCOMPARE(fade->property("loops").toInt(), 1);
        const QEasingCurve curve = fade->property("easing").value<QEasingCurve>();
        QVERIFY(curve.valueForProgress(0.25) < 0.1);
        QVERIFY(qAbs(curve.valueForProgress(0.5) - 0.315) < 0.02); // CSS ease-in at its midpoint
        QCOMPARE(curve.valueForProgress(1.0), 1.0);

        auto *title = splash->findChild<QQuickItem *>("splashTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("VELCARION"));
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));
        QVERIFY(title->property("font").value<QFont>().bold());
        QVERIFY(title->property("font").value<QFont>().letterSpacing() > 0);

        // Drawn: a green glow just outside the logo, a green indicator below the word.
        const qreal dpr = frame.devicePixelRatio();
        auto greenish = [](const QColor &c) { return c.green() > c.red() + 20 && c.green() > c.blue() + 10; };
        const QRectF logoRect = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height()));
        const QPoint besideLogo = (QPointF(logoRect.left() - 6, logoRect.center().y()) * dpr).toPoint();
        QVERIFY2(greenish(frame.pixelColor(besideLogo)), qPrintable(frame.pixelColor(besideLogo).name()));
        auto *indicator = splash->findChild<QQuickItem *>("splashIndicator");
        QVERIFY(indicator);
        QVERIFY(indicator->property("running").toBool());
        const QRect indicatorRect =
            QRectF(indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height())).topLeft() * dpr,
                   indicator->size() * dpr)
                .toRect();
        const QImage frameNow = host->window.grabWindow();
        int greenPixels = 0;
        for (int y = indicatorRect.top(); y <= indicatorRect.bottom(); ++y)
            for (int x = indicatorRect.left(); x <= indicatorRect.right(); ++x)
                greenPixels += greenish(frameNow.pixelColor(x, y)) ? 1 : 0;
        QVERIFY2(greenPixels > 10, qPrintable(QString::number(greenPixels)));

        // Only the holders read so far exist.
        VelcarionApp *app = VelcarionApp::instance();
        QVERIFY(app);
        QVERIFY(app->hasHolder(VelcarionApp::Slot::Theme));
        QVERIFY(!app->hasHolder(VelcarionApp::Slot::Orders));
        QVERIFY(!pending.isEmpty());
    }

    void storedLightGivesADarkFirstFrameThenLight()
    {
        QVERIFY(QTest::qWaitFor([] {
            static bool done = false;
            static bool started = false;
            if (!started) {
                started = true;
                detach(QCoreApplication::instance(), [](bool *flag) -> Task<void> {
                    co_await SecureStorageService::write("app_theme_mode", "light");
                    *flag = true;
                }(&done));
            }
            return done;
        }));

        auto host = std::make_unique<Host>();
        std::optional<ThemeProvider::ThemeMode> firstFrameMode;
        QColor firstFrameBackground;
        std::optional<QColor> backgroundAtSwitch;
        host->window.setGeometry(QRect(80, 80, 900, 640));
        host->controller = std::make_unique<EngineViewController>();
        host->controller->attachToWindow(&host->window);
        connect(host->controller.get(), &EngineViewController::frameDrawn, this, [&] {
            firstFrameMode = VelcarionApp::instance()->themeProvider()->themeMode();
            firstFrameBackground = host->controller->rootItem()->property("background").value<QColor>();
            // What the shell shows as the stored mode arrives: the animation has not run yet.
            connect(VelcarionApp::instance()->themeProvider(), &ThemeProvider::themeModeChanged, this, [&] {
                if (!backgroundAtSwitch)
                    backgroundAtSwitch = host->controller->rootItem()->property("background").value<QColor>();
            });
        });
        DeviceInfoPlugin::install();
        PreferencesPlugin::install(prefsPath);
        host->window.show();

        QTRY_VERIFY(firstFrameMode.has_value());
        QCOMPARE(*firstFrameMode, ThemeProvider::Dark);
        QCOMPARE(firstFrameBackground, QColor("#0D1117"));

        ThemeProvider *theme = VelcarionApp::instance()->themeProvider();
        QTRY_COMPARE(theme->themeMode(), ThemeProvider::Light);
        QQuickItem *shell = host->controller->rootItem();
        // The change is animated (200 ms): not light at once, light soon after.
        QVERIFY(backgroundAtSwitch.has_value());
        QCOMPARE(*backgroundAtSwitch, QColor("#0D1117"));
        QTRY_COMPARE_WITH_TIMEOUT(shell->property("background").value<QColor>(), QColor("#F6F8FA"), 2000);
    }
};

VELCARION_WINDOW_TEST_MAIN(EntryTest)
#include "test_entry.moc"
