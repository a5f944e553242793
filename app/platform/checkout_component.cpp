#include "platform/checkout_component.h"

#include "core/logging.h"
#include "core/settings.h"
#include "engine/http/loopback_http_server.h"
#include "platform/url_launcher.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <stdexcept>

namespace velcarion {

namespace {

constexpr int defaultTimeLimitMs = 15 * 60 * 1000;
int g_timeLimitMs = defaultTimeLimitMs;

const QString pathPrefix = QStringLiteral("/checkout/");
const QString outcomeSuffix = QStringLiteral("/outcome");

QString newToken()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray raw(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Compares without stopping at the first difference, so the time taken tells nothing about the token.
bool sameToken(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    ushort diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= a.at(i).unicode() ^ b.at(i).unicode();
    return diff == 0;
}

QString durationText(int ms)
{
    const bool minutes = ms >= 60000 && ms % 60000 == 0;
    const int count = minutes ? ms / 60000 : (ms + 999) / 1000;
    const QString unit = minutes ? QStringLiteral("minute") : QStringLiteral("second");
    return QStringLiteral("%1 %2%3").arg(count).arg(unit, count == 1 ? QString() : QStringLiteral("s"));
}

// JSON that can sit inside a <script> element: no "<", ">" or "&" and ASCII only.
QByteArray scriptSafeJson(const Json &value)
{
    QByteArray text = QByteArray::fromStdString(value.dump(-1, ' ', true));
    text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026");
    return text;
}

// The page's template, a resource of the program, with @OPTIONS@, @OUTCOME@, @LOAD@ and @SCRIPT@ to fill in.
const QByteArray &pageTemplate()
{
    static const QByteArray text = [] {
        QFile file(QStringLiteral(":/platform/checkout_page.html"));
        if (!file.open(QIODevice::ReadOnly))
            qCWarning(lcCheckout) << "[CheckoutComponent] The checkout page is missing from the resources";
        return file.readAll();
    }();
    return text;
}

// load: which loading of the checkout's page this is (1 for the first), so that the page of an
// earlier loading cannot end the checkout when it goes.
QByteArray checkoutPage(const Json &options, const QString &outcomePath, int load)
{
    const QByteArray scriptUrl = Settings::get().checkoutScriptUrl.toHtmlEscaped().toUtf8();
    QByteArray page = pageTemplate();
    page.replace("@OPTIONS@", scriptSafeJson(options));
    page.replace("@OUTCOME@", scriptSafeJson(Json(toStd(outcomePath))));
    page.replace("@LOAD@", QByteArray::number(load));
    page.replace("@SCRIPT@", scriptUrl);
    return page;
}

QByteArray refusalPage()
{
    return R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Velcarion Masterclass - Payment</title></head>
<body style="background:#0D1117;color:#FFFFFF;text-align:center;padding:96px 24px;font-family:sans-serif">
<h2>This checkout has ended.</h2>
<p>No payment can be made here. Return to Velcarion Masterclass to start the payment again.</p>
</body></html>
)";
}

void respondJson(HttpServerResponder &responder, int status, const Json &body)
{
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    responder.respond(status, headers, QByteArray::fromStdString(body.dump()));
}

// A text member: absent/null gives none; another type makes the outcome malformed.
bool readText(const Json &body, const char *key, std::optional<QString> *out)
{
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    *out = toQ(it->get<std::string>());
    return true;
}

} // namespace

struct CheckoutComponent::Session {
    int id = 0;
    QString token;
    Json options;
    QTimer *timer = nullptr;      // the time limit
    QTimer *leaveTimer = nullptr; // its page was left: cancelled unless a page of it is loaded again
    int loads = 0;                // how often its page was served
    // Ended by its page, by the caller or by the time limit: the caller was told; its page is no longer
    // served, and only a payment that still goes through in a page already loaded is taken.
    bool givenUp = false;
};

CheckoutComponent::CheckoutComponent(QObject *parent) : QObject(parent) {}

CheckoutComponent::~CheckoutComponent() { clear(); }

int CheckoutComponent::timeLimitMs() { return g_timeLimitMs; }

void CheckoutComponent::setTimeLimitMs(int ms) { g_timeLimitMs = ms > 0 ? ms : defaultTimeLimitMs; }

void CheckoutComponent::on(const QString &event, Handler handler)
{
    if (event != eventPaymentSuccess && event != eventPaymentError && event != eventExternalWallet)
        throw std::invalid_argument("Unknown checkout event: " + event.toStdString());
    m_handlers.insert(event, std::move(handler));
}

bool CheckoutComponent::isOpen(int checkout) const
{
    for (const Session *session : m_sessions)
        if (session->id == checkout)
            return true;
    return false;
}

void CheckoutComponent::clear()
{
    m_handlers.clear();
    const QStringList tokens = m_sessions.keys();
    for (const QString &token : tokens)
        endSession(token);
    if (m_server)
        m_server->close();
}

int CheckoutComponent::open(const Json &options)
{
    if (!options.is_object())
        throw std::invalid_argument("The checkout options must be a map");
    const int id = ++m_lastCheckout;

    if (!m_server) {
        m_server = new LoopbackHttpServer(this);
        m_server->setHandler([this](const HttpServerRequest &request, HttpServerResponder responder) {
            serve(request, std::move(responder));
        });
    }
    if (!m_server->isListening() && !m_server->listen(0)) {
        qCWarning(lcCheckout) << "[CheckoutComponent] The checkout page could not be served on 127.0.0.1";
        deliverFailure(id, UnknownError, QStringLiteral("The payment page could not be started on this computer"));
        return id;
    }

    auto *session = new Session;
    session->id = id;
    session->token = newToken();
    session->options = options;
    session->timer = new QTimer(this);
    session->timer->setSingleShot(true);
    session->leaveTimer = new QTimer(this);
    session->leaveTimer->setSingleShot(true);
    const QString token = session->token;
    connect(session->timer, &QTimer::timeout, this, [this, token] {
        qCDebug(lcCheckout) << "[CheckoutComponent] No checkout outcome within the time limit";
        giveUp(token, QStringLiteral("No payment result arrived within %1; the checkout was closed")
                          .arg(durationText(g_timeLimitMs)));
    });
    connect(session->leaveTimer, &QTimer::timeout, this, [this, token] {
        qCDebug(lcCheckout) << "[CheckoutComponent] The checkout page was left";
        giveUp(token, QStringLiteral("The payment was cancelled"));
    });
    session->timer->start(g_timeLimitMs);
    m_sessions.insert(token, session);

    const QString url = m_server->baseUrl().toString() + pathPrefix + token;
    qCDebug(lcCheckout).noquote() << "[CheckoutComponent] Checkout page ready on port" << m_server->port();
    detach(this, launchBrowser(token, url));
    return id;
}

Task<void> CheckoutComponent::launchBrowser(QString token, QString url)
{
    bool opened = false;
    try {
        opened = co_await whileAlive(this, UrlLauncher::launch(url));
    } catch (...) {
        qCWarning(lcCheckout).noquote() << "[CheckoutComponent] The browser could not be opened:"
                             << errorText(std::current_exception());
    }
    Session *session = m_sessions.value(token);
    if (opened || !session)
        co_return;
    const int id = session->id;
    endSession(token);
    deliverFailure(id, UnknownError, QStringLiteral("The payment page could not be opened in your browser"));
}

CheckoutComponent::Session *CheckoutComponent::findSession(const QString &token)
{
    Session *found = nullptr;
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it) {
        if (sameToken(it.key(), token))
            found = it.value();
    }
    return found;
}

void CheckoutComponent::serve(const HttpServerRequest &request, HttpServerResponder responder)
{
    if (!request.path.startsWith(pathPrefix)) {
        responder.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found");
        return;
    }
    QString token = request.path.mid(pathPrefix.size());
    const bool outcome = token.endsWith(outcomeSuffix);
    if (outcome)
        token.chop(outcomeSuffix.size());
    if (token.isEmpty() || token.contains(QLatin1Char('/'))) {
        responder.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found");
        return;
    }

    if (outcome) {
        if (request.method != "POST") {
            responder.respond(405, {{"Allow", "POST"}});
            return;
        }
        acceptOutcome(token, request, responder);
        return;
    }
    if (request.method != "GET") {
        responder.respond(405, {{"Allow", "GET"}});
        return;
    }
    Session *session = findSession(token);
    if (!session || session->givenUp) {
        responder.respond(403, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                          refusalPage());
        return;
    }
    servePage(*session, responder);
}

void CheckoutComponent::servePage(Session &session, HttpServerResponder &responder)
{
    // Loaded again: a page left just before was reloaded, or is open in another tab.
    ++session.loads;
    session.leaveTimer->stop();
    HttpHeaders headers{{"Content-Type", "text/html; charset=utf-8"},
                        {"Cache-Control", "no-store"},
                        // The address holds the token: never hand it on to the gateway's servers.
                        {"Referrer-Policy", "no-referrer"}};
    responder.respond(200, headers,
                      checkoutPage(session.options, pathPrefix + session.token + outcomeSuffix, session.loads));
}

void CheckoutComponent::acceptOutcome(const QString &token, const HttpServerRequest &request,
                                      HttpServerResponder &responder)
{
    Session *session = findSession(token);
    if (!session) {
        respondJson(responder, 403, {{"accepted", false}, {"error", "This checkout has ended or is unknown"}});
        return;
    }
    const Json body = Json::parse(request.body.constData(), request.body.constData() + request.body.size(),
                                  nullptr, false);
    auto eventIt = body.is_object() ? body.find("event") : body.end();
    if (!body.is_object() || eventIt == body.end() || !eventIt->is_string()) {
        respondJson(responder, 400, {{"accepted", false}, {"error", "Malformed outcome"}});
        return;
    }
    const std::string event = eventIt->get<std::string>();

    QString eventName;
    CheckoutResult result;
    bool wellFormed = true;
    if (event == "success") {
        PaymentSuccessResponse success;
        wellFormed = readText(body, "razorpay_payment_id", &success.paymentId)
                     && readText(body, "razorpay_order_id", &success.orderId)
                     && readText(body, "razorpay_signature", &success.signature);
        eventName = eventPaymentSuccess;
        result = success;
    } else if (event == "dismissed") {
        eventName = eventPaymentError;
        result = PaymentFailureResponse{PaymentCancelled, QStringLiteral("The payment was cancelled")};
    } else if (event == "failed") {
        std::optional<QString> description;
        wellFormed = readText(body, "description", &description);
        eventName = eventPaymentError;
        result = PaymentFailureResponse{UnknownError, description.value_or(QStringLiteral("The payment failed"))};
    } else if (event == "invalid_options") {
        std::optional<QString> description;
        wellFormed = readText(body, "description", &description);
        eventName = eventPaymentError;
        result = PaymentFailureResponse{InvalidOptions,
                                        description.value_or(QStringLiteral("The checkout options were refused"))};
    } else if (event == "script_error") {
        eventName = eventPaymentError;
        result = PaymentFailureResponse{
            NetworkError,
            QStringLiteral("The payment gateway could not be loaded. Check your internet connection and try again")};
    } else if (event == "external_wallet") {
        ExternalWalletResponse wallet;
        wellFormed = readText(body, "wallet", &wallet.walletName);
        eventName = eventExternalWallet;
        result = wallet;
    } else if (event == "left") {
        pageLeft(*session, body, responder);
        return;
    } else {
        wellFormed = false;
    }
    if (!wellFormed) {
        respondJson(responder, 400, {{"accepted", false}, {"error", "Malformed outcome"}});
        return;
    }
    const int id = session->id;
    if (eventName == eventPaymentSuccess) {
        // Taken whatever ended the wait: the gateway has the money, so it must reach verification.
        respondJson(responder, 200, {{"accepted", true}});
        endSession(token);
        deliver(eventName, id, std::move(result));
        return;
    }
    // The caller already heard how this checkout ended.
    if (session->givenUp) {
        respondJson(responder, 403, {{"accepted", false}, {"error", "This checkout has ended"}});
        return;
    }
    respondJson(responder, 200, {{"accepted", true}});
    settle(*session);
    deliver(eventName, id, std::move(result));
}

void CheckoutComponent::pageLeft(Session &session, const Json &body, HttpServerResponder &responder)
{
    auto load = body.find("load");
    if (load == body.end() || !load->is_number_integer()) {
        respondJson(responder, 400, {{"accepted", false}, {"error", "Malformed outcome"}});
        return;
    }
    if (session.givenUp) {
        respondJson(responder, 403, {{"accepted", false}, {"error", "This checkout has ended"}});
        return;
    }
    respondJson(responder, 200, {{"accepted", true}});
    // A later loading of the page is open (a reload is served before the old page goes): it goes on.
    if (load->get<qint64>() < session.loads)
        return;
    session.leaveTimer->start(leaveGraceMs);
}

void CheckoutComponent::cancel()
{
    const QStringList tokens = m_sessions.keys();
    for (const QString &token : tokens)
        giveUp(token, QStringLiteral("The payment was cancelled"));
}

void CheckoutComponent::settle(Session &session)
{
    session.givenUp = true;
    session.timer->stop();
    session.leaveTimer->stop();
}

void CheckoutComponent::giveUp(const QString &token, const QString &message)
{
    Session *session = m_sessions.value(token);
    if (!session || session->givenUp)
        return;
    settle(*session);
    deliverFailure(session->id, PaymentCancelled, message);
}

void CheckoutComponent::endSession(const QString &token)
{
    Session *session = m_sessions.take(token);
    if (!session)
        return;
    for (QTimer *timer : {session->timer, session->leaveTimer}) {
        timer->stop();
        timer->deleteLater();
    }
    delete session;
}

void CheckoutComponent::deliver(const QString &event, int checkout, CheckoutResult result)
{
    // Always in a later turn, and never once the handlers are cleared or the component is gone.
    QTimer::singleShot(0, this, [this, event, checkout, result = std::move(result)] {
        const Handler handler = m_handlers.value(event);
        if (handler)
            handler(checkout, result);
    });
}

void CheckoutComponent::deliverFailure(int checkout, int code, const QString &message)
{
    deliver(eventPaymentError, checkout, PaymentFailureResponse{code, message});
}

} // namespace velcarion
