// ThemeProvider over the real encrypted store (no window: the stored mode applies at once).
#include "foundation_fixture.h"

#include "platform/font_source.h"
#include "providers/theme_provider.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <QSignalSpy>

using namespace velcarion;
using namespace velcarion::testing;

class ThemeProviderTest : public QObject {
    Q_OBJECT
    std::unique_ptr<PreferencesFixture> prefs;

private slots:
    void init()
    {
        prefs = std::make_unique<PreferencesFixture>();
        scriptDeviceInfo(deviceAnswer("Studio", "GUID-1"));
    }

    void loadsTheStoredMode_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << std::optional<QString>("light") << int(ThemeProvider::Light);
        QTest::newRow("dark") << std::optional<QString>("dark") << int(ThemeProvider::Dark);
        QTest::newRow("other case") << std::optional<QString>("Light") << int(ThemeProvider::Dark);
        QTest::newRow("nothing stored") << std::optional<QString>() << int(ThemeProvider::Dark);
    }

    void loadsTheStoredMode()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, mode);
        if (stored)
            await(SecureStorageService::write("app_theme_mode", *stored));
        ThemeProvider theme;
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        QCOMPARE(theme.themeMode(), ThemeProvider::Dark); // dark at creation
        QVERIFY(changed.wait());
        QCOMPARE(int(theme.themeMode()), mode);
        QCOMPARE(changed.count(), 1); // told also when nothing changed
    }

    void toggleStoresBeforeTelling()
    {
        ThemeProvider theme;
        QSignalSpy loaded(&theme, &ThemeProvider::changed);
        QVERIFY(loaded.wait());
        QString recordWhenTold;
        bool told = false;
        connect(&theme, &ThemeProvider::changed, this, [&] {
            told = true;
            recordWhenTold = prefs->onDisk("sec_app_theme_mode").toString();
        });
        await(theme.toggleTheme());
        QVERIFY(told);
        QCOMPARE(theme.themeMode(), ThemeProvider::Light);
        // Listeners were told once the record was on disk; that record reads "light".
        QVERIFY(!recordWhenTold.isEmpty());
        QCOMPARE(prefs->onDisk("sec_app_theme_mode").toString(), recordWhenTold);
        QCOMPARE(await(SecureStorageService::read("app_theme_mode")), std::optional<QString>("light"));
    }

    void twoQuickTogglesEndDark()
    {
        ThemeProvider theme;
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        QVERIFY(changed.wait());
        Task<void> first = theme.toggleTheme();
        Task<void> second = theme.toggleTheme();
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(theme.themeMode(), ThemeProvider::Dark);
        QCOMPARE(await(SecureStorageService::read("app_theme_mode")), std::optional<QString>("dark"));
    }

    void afterClearAllStartsDark()
    {
        await(SecureStorageService::write("app_theme_mode", "light"));
        await(SecureStorageService::clearAll());
        ThemeProvider theme;
        QSignalSpy changed(&theme, &ThemeProvider::changed);
        QVERIFY(changed.wait());
        QCOMPARE(theme.themeMode(), ThemeProvider::Dark);
    }

    void destroyedBeforeLoadingEnds()
    {
        await(SecureStorageService::write("app_theme_mode", "light"));
        auto *theme = new ThemeProvider;
        delete theme; // the load is still waiting for the store
        QTest::qWait(50); // its continuation must not touch the freed object (ASan/valgrind would tell)
        QVERIFY(true);
    }

    void themesCarryTheirColours_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QVariant>("light");
        QTest::addColumn<QVariant>("dark");
        auto argb = [](quint32 value) { return QVariant(QColor::fromRgba(value)); };
        QTest::newRow("brightness") << QByteArray("dark") << QVariant(false) << QVariant(true);
        QTest::newRow("primary") << QByteArray("primary") << argb(0xFF00C853) << argb(0xFF00C853);
        QTest::newRow("page") << QByteArray("scaffoldBackground") << argb(0xFFF6F8FA) << argb(0xFF0D1117);
        QTest::newRow("on primary") << QByteArray("onPrimary") << argb(0xFFFFFFFF) << argb(0xFF000000);
        QTest::newRow("secondary") << QByteArray("secondary") << argb(0xFF009624) << argb(0xFF00E676);
        QTest::newRow("on secondary") << QByteArray("onSecondary") << argb(0xFF000000) << argb(0xFF000000);
        QTest::newRow("error") << QByteArray("error") << argb(0xFFFF5252) << argb(0xFFFF5252);
        QTest::newRow("on error") << QByteArray("onError") << argb(0xFFFFFFFF) << argb(0xFF000000);
        QTest::newRow("surface") << QByteArray("surface") << argb(0xFFFFFFFF) << argb(0xFF161B22);
        QTest::newRow("on surface") << QByteArray("onSurface") << argb(0xFF1F2328) << argb(0xFFFFFFFF);
        QTest::newRow("background") << QByteArray("background") << argb(0xFFFFFFFF) << argb(0xFF121212);
        QTest::newRow("on background") << QByteArray("onBackground") << argb(0xFF000000) << argb(0xFFFFFFFF);
        QTest::newRow("card") << QByteArray("card") << argb(0xFFFFFFFF) << argb(0xFF161B22);
        QTest::newRow("card elevation") << QByteArray("cardElevation") << QVariant(1.0) << QVariant(0.0);
        QTest::newRow("card radius") << QByteArray("cardRadius") << QVariant(12.0) << QVariant(12.0);
        QTest::newRow("card border") << QByteArray("cardBorder") << argb(0xFFD0D7DE) << argb(0xFF30363D);
        QTest::newRow("card border width") << QByteArray("cardBorderWidth") << QVariant(0.8) << QVariant(0.8);
        QTest::newRow("app bar") << QByteArray("appBarBackground") << argb(0xFFFFFFFF) << argb(0xFF161B22);
        QTest::newRow("app bar text") << QByteArray("appBarForeground") << argb(0xFF1F2328) << argb(0xFFFFFFFF);
        QTest::newRow("app bar elevation") << QByteArray("appBarElevation") << QVariant(0.5) << QVariant(0.0);
        QTest::newRow("divider") << QByteArray("divider") << argb(0xFFD0D7DE) << argb(0xFF30363D);
    }

    void themesCarryTheirColours()
    {
        QFETCH(QByteArray, element);
        QFETCH(QVariant, light);
        QFETCH(QVariant, dark);
        const QMetaObject &meta = ThemeData::staticMetaObject;
        const int index = meta.indexOfProperty(element.constData());
        QVERIFY2(index >= 0, element.constData());
        const ThemeData lightTheme = ThemeProvider::lightTheme();
        const ThemeData darkTheme = ThemeProvider::darkTheme();
        QVariant lightValue = meta.property(index).readOnGadget(&lightTheme);
        QVariant darkValue = meta.property(index).readOnGadget(&darkTheme);
        if (light.typeId() == QMetaType::Double) {
            QVERIFY(qFuzzyCompare(1.0 + lightValue.toDouble(), 1.0 + light.toDouble()));
            QVERIFY(qFuzzyCompare(1.0 + darkValue.toDouble(), 1.0 + dark.toDouble()));
        } else {
            QCOMPARE(lightValue, light);
            QCOMPARE(darkValue, dark);
        }
    }

    void cardShadowOfTheLightTheme()
    {
        const QColor shadow = ThemeProvider::lightTheme().cardShadow;
        QCOMPARE(shadow.rgb(), QColor(Qt::black).rgb());
        QVERIFY(qAbs(shadow.alphaF() - 0.06) < 0.005);
    }

    void textFamilyFallsBack_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Inter installed") << QStringList{"DejaVu Sans", "Inter"} << "Inter";
        QTest::newRow("Inter missing: the default family") << QStringList{"DejaVu Sans"} << "Default Sans";
        QTest::newRow("a family of another name does not count") << QStringList{"Inter Display"} << "Default Sans";
    }

    void textFamilyFallsBack()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QCOMPARE(FontSource::textFamilyFrom(installed, QStringLiteral("Default Sans")), chosen);
    }

    void fontsOfThisMachine()
    {
        // setup.sh installs fonts-inter and the Material icon font.
        const QStringList families = QFontDatabase::families();
        QCOMPARE(FontSource::textFamily(), families.contains("Inter") ? QStringLiteral("Inter")
                                                                      : QGuiApplication::font().family());
        const QString icons = FontSource::iconFamily();
        QVERIFY2(QFontDatabase::families().contains(icons), qPrintable(icons));
    }
};

QTEST_MAIN(ThemeProviderTest)
#include "test_theme.moc"
