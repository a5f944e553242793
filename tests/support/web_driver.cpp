/*
 * Drives a headless Chromium through chromedriver's W3C WebDriver HTTP endpoint on loopback. start
 * launches chromedriver, reads the port it reports from its merged output, then opens one session
 * whose id later commands embed through sessionPath. Every request goes through command, which
 * blocks on a local event loop bounded by a timer, so servers living in the test process keep
 * answering while it waits. Failures become text in m_lastError, through fail or the wait helpers.
 * stop, which the destructor calls, deletes the session and ends the driver process.
 */
#include "support/web_driver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

namespace velcarion::test {

namespace {

// The key under which W3C WebDriver hands out element references.
const QString elementKey = QStringLiteral("element-6066-11e4-a52e-4f735466cecf");

// Lets the event loop run for ms milliseconds instead of sleeping, so the polling in
// waitForElement and waitForScript still lets in-process servers and pending replies make
// progress.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The network manager lives as long as the object, because command needs it for every call,
// including the session delete that stop sends from the destructor.
WebDriver::WebDriver(QObject *parent) : QObject(parent), m_network(std::make_unique<QNetworkAccessManager>()) {}

// stop deletes the session before ending the process, because that DELETE must reach a
// chromedriver that is still running.
WebDriver::~WebDriver() { stop(); }

bool WebDriver::start(const QString &browser, const QString &driver)
{
    // Both executables are checked up front, so a missing install gives a readable reason instead
    // of a bare process start error.
    if (!QFileInfo(browser).isExecutable()) {
        m_lastError = QStringLiteral("Chromium is not installed at %1: install Debian's chromium and chromium-driver "
                                     "(scripts/setup.sh does)").arg(browser);
        return false;
    }
    if (!QFileInfo(driver).isExecutable()) {
        m_lastError = QStringLiteral("chromedriver is not installed at %1: install Debian's chromium-driver "
                                     "(scripts/setup.sh does)").arg(driver);
        return false;
    }

    // chromedriver takes a free port itself and says which.
    m_driver = new QProcess(this);
    // Merged channels put the startup banner in one stream, whichever channel chromedriver writes
    // it to.
    m_driver->setProcessChannelMode(QProcess::MergedChannels);
    m_driver->start(driver, {QStringLiteral("--port=0")});
    if (!m_driver->waitForStarted(10000)) {
        m_lastError = QStringLiteral("chromedriver did not start: ") + m_driver->errorString();
        return false;
    }
    // Output is accumulated across reads because the banner may arrive in pieces. The match is
    // retried on the whole text until it succeeds, the 15 s deadline passes or the process exits;
    // a banner ending "started successfully on port 43215" sets m_port to 43215.
    const QRegularExpression started(QStringLiteral("started successfully on port (\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_driver->state() == QProcess::Running) {
        if (m_driver->waitForReadyRead(100))
            output += m_driver->readAll();
        const auto match = started.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            break;
        }
    }
    // m_port stays 0 when nothing matched, and command then returns an empty Reply without sending
    // anything.
    if (m_port == 0) {
        m_lastError = QStringLiteral("chromedriver did not report its port: ") + QString::fromUtf8(output);
        return false;
    }

    // Each start gets a fresh profile directory, which QTemporaryDir removes by default when
    // m_profile is destroyed.
    m_profile = std::make_unique<QTemporaryDir>();
    const QJsonArray args{QStringLiteral("--headless"),
                          QStringLiteral("--no-sandbox"),
                          QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"),
                          QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"),
                          QStringLiteral("--disable-dev-shm-usage"),
                          QStringLiteral("--window-size=1280,900"),
                          QStringLiteral("--user-data-dir=") + m_profile->path()};
    const QJsonObject chromeOptions{{QStringLiteral("binary"), browser}, {QStringLiteral("args"), args}};
    // Asking for browser logs at level ALL is what gives consoleLog entries to return later.
    const QJsonObject always{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                             {QStringLiteral("pageLoadStrategy"), QStringLiteral("normal")},
                             {QStringLiteral("goog:chromeOptions"), chromeOptions},
                             {QStringLiteral("goog:loggingPrefs"),
                              QJsonObject{{QStringLiteral("browser"), QStringLiteral("ALL")}}}};
    const QJsonObject request{
        {QStringLiteral("capabilities"), QJsonObject{{QStringLiteral("alwaysMatch"), always}}}};
    // Session creation gets 60 s rather than the default 30 s because the browser launches during
    // it.
    const Reply reply = command("POST", QStringLiteral("/session"), request, 60000);
    const QString id = reply.value.toObject().value(QStringLiteral("sessionId")).toString();
    // A 2xx answer without a sessionId is still treated as a failure.
    if (!reply.ok() || id.isEmpty())
        return fail(QStringLiteral("The headless Chromium session did not start"), reply);
    m_session = id;

    // Bounded page loads and scripts: a hung page fails the call instead of the whole test run.
    command("POST", sessionPath(QStringLiteral("/timeouts")),
            QJsonObject{{QStringLiteral("pageLoad"), 20000}, {QStringLiteral("script"), 10000},
                        {QStringLiteral("implicit"), 0}});
    return true;
}

void WebDriver::stop()
{
    if (!m_session.isEmpty()) {
        command("DELETE", QStringLiteral("/session/") + m_session, {}, 15000);
        m_session.clear();
    }
    if (m_driver) {
        // terminate asks the process to exit; kill follows only if it has not finished within 5 s.
        if (m_driver->state() != QProcess::NotRunning) {
            m_driver->terminate();
            if (!m_driver->waitForFinished(5000)) {
                m_driver->kill();
                m_driver->waitForFinished(2000);
            }
        }
        delete m_driver;
        m_driver = nullptr;
    }
}

QString WebDriver::sessionPath(const QString &tail) const { return QStringLiteral("/session/") + m_session + tail; }

// Keeps only the first three lines of the driver's message (sections 0 to 2). The result is always
// false, so callers can write "return ok || fail(...)".
bool WebDriver::fail(const QString &what, const Reply &reply)
{
    const QJsonObject value = reply.value.toObject();
    m_lastError = QStringLiteral("%1 (HTTP %2): %3 %4")
                      .arg(what)
                      .arg(reply.status)
                      .arg(value.value(QStringLiteral("error")).toString(),
                           value.value(QStringLiteral("message")).toString().section(QLatin1Char('\n'), 0, 2));
    return false;
}

WebDriver::Reply WebDriver::command(const QByteArray &method, const QString &path, const QJsonValue &body,
                                    int timeoutMs)
{
    // A default Reply has status 0, so ok() is false when no driver port is known.
    Reply result;
    if (m_port == 0)
        return result;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
    QByteArray payload;
    // Only POST carries a body; a body that is not an object is sent as an empty object "{}".
    if (method == "POST")
        payload = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact) : "{}";
    QNetworkReply *reply = m_network->sendCustomRequest(request, method, payload);

    // Waits on the event loop: the pages the browser loads may be served by this very process.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // The check skips the loop when the reply has already finished, because finished would not
    // fire again and the wait would last the whole timeout.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished here means the timer ran out. The reply is aborted, and a made-up value
    // shaped like the driver's own, with error and message, lets fail report the timeout the usual
    // way.
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        result.value = QJsonObject{{QStringLiteral("error"), QStringLiteral("timeout")},
                                   {QStringLiteral("message"),
                                    QStringLiteral("no answer from chromedriver within %1 ms").arg(timeoutMs)}};
        return result;
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not JSON gives an empty document, so value comes out undefined while status
    // keeps the HTTP code.
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
    result.value = document.object().value(QStringLiteral("value"));
    reply->deleteLater();
    return result;
}

bool WebDriver::navigate(const QUrl &url)
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/url")),
                                QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
    // Gives true on success, or false once fail has recorded the reason.
    return reply.ok() || fail(QStringLiteral("Opening ") + url.toString(), reply);
}

bool WebDriver::openTab(const QUrl &url)
{
    const Reply created = command("POST", sessionPath(QStringLiteral("/window/new")),
                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("tab")}});
    const QString handle = created.value.toObject().value(QStringLiteral("handle")).toString();
    // A missing handle counts as failure even on a 2xx answer, since there would be no tab to
    // switch to.
    if (!created.ok() || handle.isEmpty())
        return fail(QStringLiteral("Opening a tab"), created);
    const Reply switched = command("POST", sessionPath(QStringLiteral("/window")),
                                   QJsonObject{{QStringLiteral("handle"), handle}});
    if (!switched.ok())
        return fail(QStringLiteral("Switching to the new tab"), switched);
    // The page opens in the new tab only because the switch above succeeded first.
    return navigate(url);
}

bool WebDriver::closeTab()
{
    const Reply closed = command("DELETE", sessionPath(QStringLiteral("/window")));
    if (!closed.ok())
        return fail(QStringLiteral("Closing the tab"), closed);
    // The DELETE answers with the handles still open. With none left there is nothing to switch
    // to; otherwise the first one is made current, because later commands cannot use the closed
    // tab.
    const QJsonArray left = closed.value.toArray();
    if (left.isEmpty())
        return true;
    const Reply switched = command("POST", sessionPath(QStringLiteral("/window")),
                                   QJsonObject{{QStringLiteral("handle"), left.first().toString()}});
    return switched.ok() || fail(QStringLiteral("Switching to the remaining tab"), switched);
}

QString WebDriver::currentTab() { return command("GET", sessionPath(QStringLiteral("/window"))).value.toString(); }

bool WebDriver::switchToTab(const QString &handle)
{
    const Reply switched = command("POST", sessionPath(QStringLiteral("/window")),
                                   QJsonObject{{QStringLiteral("handle"), handle}});
    return switched.ok() || fail(QStringLiteral("Switching to tab ") + handle, switched);
}

bool WebDriver::reload()
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/refresh")), QJsonObject{});
    return reply.ok() || fail(QStringLiteral("Reloading the page"), reply);
}

QUrl WebDriver::currentUrl()
{
    return QUrl(command("GET", sessionPath(QStringLiteral("/url"))).value.toString());
}

QString WebDriver::title() { return command("GET", sessionPath(QStringLiteral("/title"))).value.toString(); }

QString WebDriver::findElement(const QString &css)
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/element")),
                                QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                                            {QStringLiteral("value"), css}});
    if (!reply.ok()) {
        fail(QStringLiteral("No element ") + css, reply);
        return {};
    }
    // The reference is read under the W3C element key; an answer without that key gives an empty
    // string.
    return reply.value.toObject().value(elementKey).toString();
}

QString WebDriver::waitForElement(const QString &css, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The do-while makes one attempt even when timeoutMs is 0. An element that is found but not
    // displayed is treated like no element at all.
    do {
        const QString element = findElement(css);
        if (!element.isEmpty()) {
            const Reply shown = command("GET", sessionPath(QStringLiteral("/element/%1/displayed").arg(element)));
            if (shown.ok() && shown.value.toBool())
                return element;
        }
        spin(50);
    } while (!deadline.hasExpired());
    // This message replaces whatever findElement left in m_lastError during the polling.
    m_lastError = QStringLiteral("No displayed element %1 within %2 ms").arg(css).arg(timeoutMs);
    return {};
}

bool WebDriver::click(const QString &element)
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/element/%1/click").arg(element)), QJsonObject{});
    return reply.ok() || fail(QStringLiteral("Clicking"), reply);
}

QString WebDriver::text(const QString &element)
{
    return command("GET", sessionPath(QStringLiteral("/element/%1/text").arg(element))).value.toString();
}

QJsonValue WebDriver::property(const QString &element, const QString &name)
{
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside element is not
    // substituted again.
    return command("GET", sessionPath(QStringLiteral("/element/%1/property/%2").arg(element, name))).value;
}

QJsonValue WebDriver::execute(const QString &script, const QJsonArray &arguments)
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/execute/sync")),
                                QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
    if (!reply.ok()) {
        fail(QStringLiteral("Script"), reply);
        return {};
    }
    return reply.value;
}

QJsonValue WebDriver::execute(const QString &script) { return execute(script, QJsonArray{}); }

bool WebDriver::waitForScript(const QString &predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        // A failing script or any result other than boolean true counts as "not yet", and
        // execute's error text is replaced by the timeout message at the end.
        if (execute(predicate).toBool())
            return true;
        spin(50);
    } while (!deadline.hasExpired());
    m_lastError = QStringLiteral("Not true within %1 ms: %2").arg(timeoutMs).arg(predicate);
    return false;
}

QByteArray WebDriver::screenshot()
{
    // The screenshot arrives as base64 text; a failed call gives an empty string and therefore an
    // empty array.
    return QByteArray::fromBase64(command("GET", sessionPath(QStringLiteral("/screenshot"))).value.toString().toLatin1());
}

QStringList WebDriver::consoleLog()
{
    const Reply reply = command("POST", sessionPath(QStringLiteral("/se/log")),
                                QJsonObject{{QStringLiteral("type"), QStringLiteral("browser")}});
    QStringList lines;
    // Each entry becomes its level and message joined by a space: level INFO with message hi gives
    // "INFO hi". A failed call gives no lines.
    for (const QJsonValue &entry : reply.value.toArray())
        lines << entry.toObject().value(QStringLiteral("level")).toString() + QLatin1Char(' ')
                     + entry.toObject().value(QStringLiteral("message")).toString();
    return lines;
}

} // namespace velcarion::test
