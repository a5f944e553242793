#pragma once
// A real browser for tests: Debian's headless Chromium driven through chromedriver over the W3C
// WebDriver HTTP protocol. Every call waits on the event loop (so servers in the test's own process
// keep answering) and is bounded in time; a failure leaves its reason in lastError().
//
//   WebDriver browser;
//   QVERIFY2(browser.start(), qPrintable(browser.lastError()));
//   QVERIFY(browser.navigate(url));
//   const QString pay = browser.waitForElement("#emu-pay-success");
//   QVERIFY(browser.click(pay));

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QProcess;
class QTemporaryDir;

namespace velcarion::test {

class WebDriver : public QObject {
    Q_OBJECT
public:
    // The programs Debian's chromium and chromium-driver packages install.
    static inline const QString defaultBrowser = QStringLiteral("/usr/bin/chromium");
    static inline const QString defaultDriver = QStringLiteral("/usr/bin/chromedriver");

    explicit WebDriver(QObject *parent = nullptr);
    ~WebDriver() override; // ends the session and the driver

    // Starts chromedriver and one headless browser session with a fresh profile. False, with the
    // reason in lastError(), when either program is missing or does not come up.
    bool start(const QString &browser = defaultBrowser, const QString &driver = defaultDriver);
    bool isRunning() const { return !m_session.isEmpty(); }
    QString lastError() const { return m_lastError; }

    // Opens url in the current tab and waits for the page to load.
    bool navigate(const QUrl &url);
    QUrl currentUrl();
    // Opens url in a new tab and makes that tab the current one.
    bool openTab(const QUrl &url);
    // Closes the current tab as its user would (its page's pagehide and unload run) and makes the
    // first remaining tab the current one.
    bool closeTab();
    // The current tab's handle, and a switch back to a tab by its handle.
    QString currentTab();
    bool switchToTab(const QString &handle);
    // Reloads the current tab as its user would and waits for the page to load.
    bool reload();
    QString title();

    // Element references (empty when not found / on failure).
    QString findElement(const QString &css);
    // Polls until css matches a displayed element or timeoutMs pass.
    QString waitForElement(const QString &css, int timeoutMs = 15000);
    bool click(const QString &element);
    QString text(const QString &element);
    // A DOM property of the element ("value", "hidden", ...).
    QJsonValue property(const QString &element, const QString &name);

    // Runs script as a function body in the page (arguments: `arguments[i]`) and gives its result.
    QJsonValue execute(const QString &script, const QJsonArray &arguments);
    QJsonValue execute(const QString &script);
    // Polls predicate (a script returning a boolean) until it gives true or timeoutMs pass.
    bool waitForScript(const QString &predicate, int timeoutMs = 15000);

    // A PNG of the current tab.
    QByteArray screenshot();

    // Everything the browser's pages wrote to their console so far (one line per entry).
    QStringList consoleLog();

private:
    struct Reply {
        int status = 0;
        QJsonValue value; // the protocol's "value"
        bool ok() const { return status >= 200 && status < 300; }
    };
    Reply command(const QByteArray &method, const QString &path, const QJsonValue &body = {}, int timeoutMs = 30000);
    QString sessionPath(const QString &tail) const;
    bool fail(const QString &what, const Reply &reply);
    void stop();

    std::unique_ptr<QNetworkAccessManager> m_network;
    QProcess *m_driver = nullptr;
    std::unique_ptr<QTemporaryDir> m_profile;
    quint16 m_port = 0;
    QString m_session;
    QString m_lastError;
};

} // namespace velcarion::test
