// The shell's snack bar host and the update dialog in a real window: what ShellOverlay is asked for
// shows, with its texts and colours, and the dialog closes through its actions or a tap outside.
// The update check runs against a loopback site; the URL-opening plugin is the real one with the
// desktop's browser replaced by the test.

#include "core/settings.h"
#include "engine/plugin_registry.h"
#include "plugins/preferences/preferences_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "providers/theme_provider.h"
#include "services/in_app_update_service.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/qml_warning_gate.h"
#include "support/test_server.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

QColor colourOf(QObject *object, const char *name = "color") { return object->property(name).value<QColor>(); }

} // namespace

class ShellOverlayViewTest : public QObject {
    Q_OBJECT

public:
    enum class Close { Later, TapOutside, Download };

private slots:
    void initTestCase()
    {
        PreferencesPlugin::install(dir.filePath(QStringLiteral("preferences.ini")));
        PluginRegistrar registrar(QString::fromLatin1(UrlLauncherPlugin::className), nullptr);
        UrlLauncherPlugin::registerWithRegistrar(&registrar);
        UrlLauncherPlugin::setOpenerForTesting([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
        SettingsValues values = Settings::get();
        values.platformBaseUrl = server.base();
        Settings::override(values);

        app = std::make_unique<VelcarionApp>(nullptr);
        QVERIFY(app->themeProvider()->isDark()); // nothing stored: dark
        engine.addImportPath(QStringLiteral("qrc:/"));
        // A plain window with an item root, as the engine shows the app shell.
        engine.loadData(R"(
            import QtQuick
            import Velcarion
            Window {
                width: 800; height: 600; visible: true
                Item {
                    anchors.fill: parent
                    ShellOverlayHost { objectName: "host"; anchors.fill: parent }
                }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        host = window->findChild<QQuickItem *>(QStringLiteral("host"));
        QVERIFY(host);
        dialog = host->findChild<QObject *>(QStringLiteral("updateDialog"));
        QVERIFY(dialog);
    }

    void cleanupTestCase()
    {
        engine.clearComponentCache();
        qDeleteAll(engine.rootObjects());
    }

    void init()
    {
        server.clearScripts();
        server.clearRequests();
        opened.clear();
        QVERIFY(!InAppUpdateService::isUpdateDialogShowing());
    }

    void snackBarShowsTextOnItsColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("success on accent green")
            << "Velcarion is up to date (v1.0.10)." << ShellOverlay::successColor() << 600;
        QTest::newRow("failure on red accent") << "Could not refresh" << ShellOverlay::failureColor() << 600;
        QTest::newRow("a long text wraps inside the window")
            << QString(40, QLatin1Char('w')) + QStringLiteral(" ") + QString(60, QLatin1Char('m'))
            << ShellOverlay::successColor() << 600;
    }

    void snackBarShowsTextOnItsColour()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(int, durationMs);
        auto *bar = host->findChild<QQuickItem *>(QStringLiteral("snackBar"));
        auto *label = host->findChild<QQuickItem *>(QStringLiteral("snackBarText"));
        QVERIFY(bar && label);

        ShellOverlay::instance()->showSnackBar(text, colour, durationMs);
        QCOMPARE(label->property("text").toString(), text);
        QTRY_COMPARE(bar->opacity(), 1.0);
        QVERIFY(bar->isVisible());
        // Inside the window, at its bottom.
        const QRectF box = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(box), qPrintable(QString::number(box.width())));
        QVERIFY(box.bottom() > window->height() * 0.8);

        // Drawn in its colour (a point inside the bar, left of the text), with white text.
        const QImage frame = window->grabWindow();
        const QPoint inside = box.topLeft().toPoint() + QPoint(8, int(box.height() / 2));
        QCOMPARE(frame.pixelColor(inside * frame.devicePixelRatio()).rgb(), colour.rgb());
        QCOMPARE(colourOf(label), QColor(Qt::white));

        // It goes once its time is up.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), durationMs + 5000);
    }

    void aNewSnackBarReplacesTheShowingOne()
    {
        auto *bar = host->findChild<QQuickItem *>(QStringLiteral("snackBar"));
        auto *label = host->findChild<QQuickItem *>(QStringLiteral("snackBarText"));
        ShellOverlay::instance()->showSnackBar(QStringLiteral("first"), ShellOverlay::successColor(), 60000);
        ShellOverlay::instance()->showSnackBar(QStringLiteral("second"), ShellOverlay::failureColor(), 60000);
        QTRY_COMPARE(bar->opacity(), 1.0);
        QCOMPARE(label->property("text").toString(), QStringLiteral("second"));
        QCOMPARE(colourOf(bar), ShellOverlay::failureColor());
        // A click on the bar dismisses it before its time.
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(bar));
        QTRY_VERIFY(!bar->isVisible());
    }

    // The dialog a newer version brings: its texts and actions, and every way of closing it.
    void updateDialogCloses_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("Later") << int(Close::Later);
        QTest::newRow("a tap outside") << int(Close::TapOutside);
        QTest::newRow("Download & Update") << int(Close::Download);
    }

    void updateDialogCloses()
    {
        QFETCH(int, how);
        QVERIFY(openDialog(R"({"version":"1.1.0","changelog":"New player"})"));
        QCOMPARE(textOf("updateDialogTitle"), QStringLiteral("New Update Available: v1.1.0"));
        QCOMPARE(textOf("updateDialogBody"),
                 QStringLiteral("New player\n\nTapping Update will download the new version with your current setup "
                                "seamlessly upgraded."));
        // The update icon is one glyph of the icon font (its ligature name would be far wider), in the
        // green circle.
        auto *icon = item("updateDialogIcon");
        QVERIFY2(icon->implicitWidth() <= icon->property("font").value<QFont>().pixelSize() * 1.5,
                 qPrintable(QString::number(icon->implicitWidth())));
        QCOMPARE(colourOf(icon), QColor(0xFF00C853));
        auto *later = item("updateLaterButton");
        auto *download = item("updateDownloadButton");
        QCOMPARE(later->property("text").toString(), QStringLiteral("Later"));
        QCOMPARE(download->property("text").toString(), QStringLiteral("Download & Update"));
        // The two actions side by side.
        QCOMPARE(int(centreOf(later).y()), int(centreOf(download).y()));
        QVERIFY(centreOf(later).x() < centreOf(download).x());

        switch (Close(how)) {
        case Close::Later: QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(later)); break;
        case Close::TapOutside: QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(5, 5)); break;
        case Close::Download: QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(download)); break;
        }
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_VERIFY(!InAppUpdateService::isUpdateDialogShowing());
        if (Close(how) == Close::Download) {
            QTRY_COMPARE(opened, QStringList{server.base() + QStringLiteral("/downloads/velcarion-v1.1.0.dmg")});
        } else {
            QTest::qWait(100);
            QVERIFY(opened.isEmpty());
        }
    }

    void oneDialogAtATime()
    {
        QVERIFY(openDialog(R"({"version":"1.1.0"})"));
        // A second check that finds a newer version while the dialog is open shows nothing new.
        QObject screen;
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, R"({"version":"2.0.0"})"));
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(textOf("updateDialogTitle"), QStringLiteral("New Update Available: v1.1.0"));
        QVERIFY(dialog->property("visible").toBool());
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item("updateLaterButton")));
        QTRY_VERIFY(!InAppUpdateService::isUpdateDialogShowing());
        // Closed: the next check may show it again.
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(textOf("updateDialogTitle"), QStringLiteral("New Update Available: v2.0.0"));
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item("updateLaterButton")));
        QTRY_VERIFY(!InAppUpdateService::isUpdateDialogShowing());
    }

    // The frame follows the theme's brightness; the download action is green with a white bold label.
    void updateDialogColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("surface");
        QTest::addColumn<QColor>("border");
        QTest::newRow("dark") << true << QColor(0xFF161B22) << QColor(0xFF30363D);
        QTest::newRow("light") << false << QColor(Qt::white) << QColor(0xFFD0D7DE);
    }

    void updateDialogColours()
    {
        QFETCH(bool, dark);
        QFETCH(QColor, surface);
        QFETCH(QColor, border);
        // The root the views read (Qt 6.4 builds the QML singleton with the default constructor, so
        // that may be a root of its own rather than the one this test made).
        ThemeProvider *theme = VelcarionApp::instance()->themeProvider();
        if (theme->isDark() != dark)
            awaitTask(theme->toggleTheme());
        QCOMPARE(theme->isDark(), dark);

        QVERIFY(openDialog(R"({"version":"1.1.0"})"));
        auto *frame = dialog->property("background").value<QQuickItem *>();
        QVERIFY(frame);
        QCOMPARE(colourOf(frame), surface);
        QObject *pen = frame->property("border").value<QObject *>();
        QVERIFY(pen);
        QCOMPARE(colourOf(pen), border);
        QVERIFY(pen->property("width").toReal() > 0);

        auto *download = item("updateDownloadButton");
        auto *label = download->property("contentItem").value<QQuickItem *>();
        QVERIFY(label);
        QCOMPARE(colourOf(label), QColor(Qt::white));
        QVERIFY(label->property("font").value<QFont>().bold());
        // The button is drawn green: a point inside it, left of its label.
        const QImage shot = window->grabWindow();
        const QPoint inside = download->mapToScene(QPointF(10, download->height() / 2)).toPoint();
        const QColor drawn = shot.pixelColor(inside * shot.devicePixelRatio());
        QVERIFY2(qAbs(drawn.red() - 0x00) <= 8 && qAbs(drawn.green() - 0xC8) <= 8 && qAbs(drawn.blue() - 0x53) <= 8,
                 qPrintable(drawn.name()));
        // The frame itself is drawn in the surface colour (a point inside it, left of the icon).
        const QPoint framePoint = frame->mapToScene(QPointF(8, frame->height() / 2)).toPoint();
        QCOMPARE(shot.pixelColor(framePoint * shot.devicePixelRatio()).rgb(), surface.rgb());

        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(item("updateLaterButton")));
        QTRY_VERIFY(!InAppUpdateService::isUpdateDialogShowing());
        if (!theme->isDark())
            awaitTask(theme->toggleTheme());
    }

private:
    bool openDialog(const char *file)
    {
        server.on("GET", versionPath, ScriptedAnswer::jsonText(200, file));
        QObject screen;
        awaitTask(InAppUpdateService::checkForInAppUpdate(&screen));
        if (!QTest::qWaitFor([this] { return dialog->property("opened").toBool(); }, 5000))
            return false;
        return InAppUpdateService::isUpdateDialogShowing();
    }

    QQuickItem *item(const char *name) const
    {
        auto *found = dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no item %s in the dialog", name);
        return found;
    }

    QString textOf(const char *name) const { return item(name)->property("text").toString(); }

    QTemporaryDir dir;
    TestServer server;
    std::unique_ptr<VelcarionApp> app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *host = nullptr;
    QObject *dialog = nullptr;
    QStringList opened;
};

VELCARION_WINDOW_TEST_MAIN(ShellOverlayViewTest)
#include "test_shell_overlay_view.moc"
