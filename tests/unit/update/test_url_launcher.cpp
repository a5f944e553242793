// The URL-opening plugin answers over its channel: only valid http and https addresses can be
// opened; everything else is refused before it reaches the desktop.

#include "engine/plugin_registry.h"
#include "platform/url_launcher.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "support/await_task.h"

#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

// Registers the URL-opening plugin once and swaps its desktop opener for one that records each
// address, so UrlLauncher::canLaunch and launch can be checked against a table of addresses. Each
// row expects both calls to give the same answer, and expects the opener to be reached exactly
// once for an accepted address and never for a refused one: only http and https addresses with a
// valid host pass, whatever the scheme's case.
class UrlLauncherTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        PluginRegistrar registrar(QString::fromLatin1(UrlLauncherPlugin::className), nullptr);
        UrlLauncherPlugin::registerWithRegistrar(&registrar);
        // Returning true makes every address that reaches the opener count as opened, so a false
        // result can only come from the plugin's own refusal.
        UrlLauncherPlugin::setOpenerForTesting([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }

    void init() { opened.clear(); }

    void schemeRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://www.velcarion.example/support" << true;
        QTest::newRow("http with query") << "http://127.0.0.1:8080/checkout?name=A%20B&phone=98" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("upper-case scheme") << "HTTPS://www.velcarion.example/" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("mailto") << "mailto:support@velcarion.example" << false;
        QTest::newRow("custom handler") << "steam://run/1" << false;
        QTest::newRow("ftp") << "ftp://files.example/a.dmg" << false;
        // The scheme alone is not enough: an address without a host, or with a blank in the host,
        // is refused.
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/downloads/velcarion.dmg" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank in host") << "https://exa mple.com/" << false;
    }

    void schemeRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        // Asking first and then launching shows that the two calls agree; the count shows that a
        // refused address never reached the opener.
        QCOMPARE(awaitTask(UrlLauncher::canLaunch(url)), opens);
        QCOMPARE(awaitTask(UrlLauncher::launch(url)), opens);
        QCOMPARE(opened.size(), opens ? 1 : 0);
    }

private:
    QStringList opened;
};

QTEST_MAIN(UrlLauncherTest)
#include "test_url_launcher.moc"
