// ThemeProvider over the real encrypted store (no window: the stored mode applies at once).
#include "foundation_fixture.h"

#include "providers/theme_provider.h"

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
};

QTEST_GUILESS_MAIN(ThemeProviderTest)
#include "test_theme.moc"
