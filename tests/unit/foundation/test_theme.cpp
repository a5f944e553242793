// ThemeProvider over the real encrypted store (no window: the stored mode applies at once).
#include "foundation_fixture.h"

#include "platform/font_source.h"
#include "providers/theme_provider.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <QSignalSpy>

#include <algorithm>
#include <cmath>

using namespace velcarion;
using namespace velcarion::testing;

namespace {

// A colour role of a theme, by its property name.
QColor colourOf(const ThemeData &theme, const QByteArray &role)
{
    const QMetaObject &meta = ThemeData::staticMetaObject;
    const int index = meta.indexOfProperty(role.constData());
    if (index < 0)
        qFatal("no theme role %s", role.constData());
    return meta.property(index).readOnGadget(&theme).value<QColor>();
}

// Relative luminance (sRGB), as WCAG defines it.
double luminance(const QColor &colour)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    // std::minmax gives references: to these locals, not to temporaries gone at the end of its line.
    const double first = luminance(a);
    const double second = luminance(b);
    const auto [dark, light] = std::minmax(first, second);
    return (light + 0.05) / (dark + 0.05);
}

} // namespace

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
        // The store answers in turn: once this read is answered, the load's has been, and its
        // continuation has not touched the freed object (ASan/valgrind would tell).
        await(SecureStorageService::read("app_theme_mode"));
        QVERIFY(true);
    }

    // Page, card and bar colours are light in the light theme and dark in the dark one; the text on
    // them the other way round.
    void palettesDifferWhereTheyMust_data()
    {
        QTest::addColumn<QByteArray>("role");
        QTest::addColumn<bool>("isBackground");
        for (const char *role : {"scaffoldBackground", "surface", "background", "card", "appBarBackground"})
            QTest::newRow(role) << QByteArray(role) << true;
        for (const char *role : {"onSurface", "onBackground", "appBarForeground"})
            QTest::newRow(role) << QByteArray(role) << false;
    }

    void palettesDifferWhereTheyMust()
    {
        QFETCH(QByteArray, role);
        QFETCH(bool, isBackground);
        const double light = luminance(colourOf(ThemeProvider::lightTheme(), role));
        const double dark = luminance(colourOf(ThemeProvider::darkTheme(), role));
        QVERIFY2(isBackground ? light > 0.5 && dark < 0.1 : light < 0.1 && dark > 0.5,
                 qPrintable(QStringLiteral("luminance %1 light, %2 dark").arg(light).arg(dark)));
    }

    void brightnessFlagOfEachTheme()
    {
        QVERIFY(!ThemeProvider::lightTheme().dark);
        QVERIFY(ThemeProvider::darkTheme().dark);
    }

    // Text and lines stay readable on what they are drawn on, in both themes (contrast ratio as
    // WCAG defines it).
    void readableOnItsBackground_data()
    {
        QTest::addColumn<QByteArray>("foreground");
        QTest::addColumn<QByteArray>("background");
        QTest::addColumn<double>("minimumRatio");
        // Reading text: at least 7:1.
        QTest::newRow("text on surface") << QByteArray("onSurface") << QByteArray("surface") << 7.0;
        QTest::newRow("text on card") << QByteArray("onSurface") << QByteArray("card") << 7.0;
        QTest::newRow("text on page") << QByteArray("onBackground") << QByteArray("scaffoldBackground") << 7.0;
        QTest::newRow("text on background") << QByteArray("onBackground") << QByteArray("background") << 7.0;
        QTest::newRow("app bar text") << QByteArray("appBarForeground") << QByteArray("appBarBackground") << 7.0;
        // Labels of filled buttons and snack bars: the light theme's white on its green is 2.2:1.
        QTest::newRow("label on primary") << QByteArray("onPrimary") << QByteArray("primary") << 2.0;
        QTest::newRow("label on secondary") << QByteArray("onSecondary") << QByteArray("secondary") << 2.0;
        QTest::newRow("label on error") << QByteArray("onError") << QByteArray("error") << 2.0;
        // Lines: visible, if faint.
        QTest::newRow("divider on card") << QByteArray("divider") << QByteArray("card") << 1.3;
        QTest::newRow("card border on page") << QByteArray("cardBorder") << QByteArray("surface") << 1.3;
    }

    void readableOnItsBackground()
    {
        QFETCH(QByteArray, foreground);
        QFETCH(QByteArray, background);
        QFETCH(double, minimumRatio);
        for (const ThemeData &theme : {ThemeProvider::lightTheme(), ThemeProvider::darkTheme()}) {
            const double ratio = contrast(colourOf(theme, foreground), colourOf(theme, background));
            QVERIFY2(ratio >= minimumRatio, qPrintable(QStringLiteral("%1 theme: %2:1")
                                                           .arg(theme.dark ? "dark" : "light")
                                                           .arg(ratio, 0, 'f', 2)));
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
