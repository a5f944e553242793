#include "platform/checkout_component.h"

#include "core/logging.h"
#include "core/settings.h"
#include "engine/http/loopback_http_server.h"
#include "platform/url_launcher.h"
#include "services/secure_storage_service.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSet>
#include <QRandomGenerator>
#include <QTimer>

#include <stdexcept>

namespace velcarion {

namespace {

constexpr int defaultTimeLimitMs = 15 * 60 * 1000;
int g_timeLimitMs = defaultTimeLimitMs;

const QString pathPrefix = QStringLiteral("/checkout/");
const QString outcomeSuffix = QStringLiteral("/outcome");
const QString statusSuffix = QStringLiteral("/status");

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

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

// The payment id of a success result, "" when it has none.
QString successId(const CheckoutResult &result)
{
    const auto *success = std::get_if<PaymentSuccessResponse>(&result);
    return success && success->paymentId ? *success->paymentId : QString();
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

// The gateway's three values of a payment, as the page posts them; false when one is not a text.
bool readSuccess(const Json &body, PaymentSuccessResponse *success)
{
    return readText(body, "razorpay_payment_id", &success->paymentId)
           && readText(body, "razorpay_order_id", &success->orderId)
           && readText(body, "razorpay_signature", &success->signature);
}

} // namespace

struct CheckoutComponent::Session {
    int id = 0;
    QString token;
    Json options;
    Json context;                 // the caller's, saved with the checkout
    qint64 openedAtMs = 0;
    QTimer *timer = nullptr;      // the time limit
    QTimer *leaveTimer = nullptr; // its page was left: cancelled unless a page of it is loaded again
    QTimer *endTimer = nullptr;   // the end of its life
    int loads = 0;                // how often its page was served
    // Ended by its page, by the caller, by the time limit or by a payment: the caller was told; its
    // page is no longer served, and only payments that still go through in a page already loaded are taken.
    bool givenUp = false;
    // The payments taken from its pages, by id: the gateway's result as posted, saved with the checkout
    // so that a run that ends before the payment is kept elsewhere hands it on at the next start.
    QHash<QString, Json> payments;
};

// The one server for every checkout page of the program, and the components whose checkouts it serves.
struct CheckoutServer {
    LoopbackHttpServer *server = nullptr;
    QList<CheckoutComponent *> components;
    quint16 port = 0; // the port the pages were given; taken again while it is free

    static CheckoutServer &get()
    {
        static CheckoutServer shared;
        return shared;
    }

    // Listening, on port when one is given and free, else on the last port when free, else on any.
    bool listen(quint16 wanted = 0)
    {
        if (!server) {
            server = new LoopbackHttpServer;
            server->setHandler([this](const HttpServerRequest &request, HttpServerResponder responder) {
                route(request, responder);
            });
        }
        if (server->isListening())
            return true;
        for (quint16 candidate : {wanted, port}) {
            if (candidate != 0 && server->listen(candidate)) {
                port = server->port();
                return true;
            }
        }
        if (!server->listen(0))
            return false;
        port = server->port();
        return true;
    }

    bool hasCheckouts() const
    {
        for (const CheckoutComponent *component : components)
            if (!component->m_sessions.isEmpty())
                return true;
        return false;
    }

    // The checkout with token in any component, and its component.
    std::pair<CheckoutComponent *, CheckoutComponent::Session *> find(const QString &token) const
    {
        for (CheckoutComponent *component : components)
            if (CheckoutComponent::Session *session = component->findSession(token))
                return {component, session};
        return {nullptr, nullptr};
    }

    // Stops listening once no component has a checkout.
    void closeIfIdle()
    {
        if (hasCheckouts() || !server)
            return;
        // Possibly inside one of its own requests: it goes in a later turn, no longer listening.
        server->close();
        server->deleteLater();
        server = nullptr;
    }

    void route(const HttpServerRequest &request, HttpServerResponder &responder)
    {
        if (!request.path.startsWith(pathPrefix)) {
            responder.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found");
            return;
        }
        QString token = request.path.mid(pathPrefix.size());
        QString tail;
        for (const QString &suffix : {outcomeSuffix, statusSuffix}) {
            if (token.endsWith(suffix)) {
                token.chop(suffix.size());
                tail = suffix;
                break;
            }
        }
        if (token.isEmpty() || token.contains(QLatin1Char('/'))) {
            responder.respond(404, {{"Content-Type", "text/plain; charset=utf-8"}}, "Not found");
            return;
        }
        if (const auto [component, session] = find(token); session) {
            component->serve(*session, tail, request, responder);
            return;
        }
        // No checkout of this program has the token (any more).
        if (!tail.isEmpty()) {
            respondJson(responder, 403, {{"accepted", false}, {"error", "This checkout has ended or is unknown"}});
            return;
        }
        if (request.method != "GET") {
            responder.respond(405, {{"Allow", "GET"}});
            return;
        }
        responder.respond(403, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                          refusalPage());
    }

    // The open checkouts of every component, as the next start reads them.
    QString savedText() const
    {
        Json checkouts = Json::array();
        for (const CheckoutComponent *component : components) {
            for (const CheckoutComponent::Session *session : component->m_sessions) {
                checkouts.push_back(Json{{"token", toStd(session->token)},
                                         {"options", session->options},
                                         {"context", session->context},
                                         {"openedAt", session->openedAtMs},
                                         {"loads", session->loads},
                                         {"payments", [&] {
                                              Json results = Json::array();
                                              for (const Json &result : session->payments)
                                                  results.push_back(result);
                                              return results;
                                          }()}});
            }
        }
        return toQ(Json{{"port", port}, {"checkouts", std::move(checkouts)}}.dump());
    }

    // Saves the open checkouts (none: no entry); a failure is logged (the checkouts go on in this run).
    Task<void> save()
    {
        const bool any = hasCheckouts();
        const QString text = savedText();
        try {
            if (any)
                co_await SecureStorageService::write(CheckoutComponent::savedEntry, text);
            else
                co_await SecureStorageService::remove(CheckoutComponent::savedEntry);
        } catch (...) {
            qCWarning(lcCheckout).noquote() << "[CheckoutComponent] The open checkouts could not be saved:"
                                            << errorText(std::current_exception());
        }
    }
};

CheckoutComponent::CheckoutComponent(QObject *parent) : QObject(parent)
{
    CheckoutServer::get().components.append(this);
}

CheckoutComponent::~CheckoutComponent()
{
    clear();
    CheckoutServer::get().components.removeAll(this);
    CheckoutServer::get().closeIfIdle();
}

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

Json CheckoutComponent::context(int checkout) const
{
    for (const Session *session : m_sessions)
        if (session->id == checkout)
            return session->context;
    return Json();
}

void CheckoutComponent::clear()
{
    m_handlers.clear();
    // Only this run forgets them: the saved copies are for the next start.
    const QStringList tokens = m_sessions.keys();
    for (const QString &token : tokens)
        endSession(token);
    CheckoutServer::get().closeIfIdle();
}

CheckoutComponent::Session *CheckoutComponent::addSession(int id, const QString &token, const Json &options,
                                                           const Json &context, qint64 openedAtMs)
{
    auto *session = new Session;
    session->id = id;
    session->token = token;
    session->options = options;
    session->context = context;
    session->openedAtMs = openedAtMs;
    session->timer = new QTimer(this);
    session->timer->setSingleShot(true);
    session->leaveTimer = new QTimer(this);
    session->leaveTimer->setSingleShot(true);
    session->endTimer = new QTimer(this);
    session->endTimer->setSingleShot(true);
    connect(session->timer, &QTimer::timeout, this, [this, token] {
        qCDebug(lcCheckout) << "[CheckoutComponent] No checkout outcome within the time limit";
        giveUp(token, QStringLiteral("No payment result arrived within %1; the checkout was closed")
                          .arg(durationText(g_timeLimitMs)));
    });
    connect(session->leaveTimer, &QTimer::timeout, this, [this, token] {
        qCDebug(lcCheckout) << "[CheckoutComponent] The checkout page was left";
        giveUp(token, QStringLiteral("The payment was cancelled"));
    });
    connect(session->endTimer, &QTimer::timeout, this, [this, token] {
        endSession(token);
        detach(this, CheckoutServer::get().save());
    });
    session->endTimer->start(int(qBound<qint64>(0, openedAtMs + lifetimeMs - nowMs(), lifetimeMs)));
    m_sessions.insert(token, session);
    return session;
}

int CheckoutComponent::open(const Json &options, const Json &context)
{
    if (!options.is_object())
        throw std::invalid_argument("The checkout options must be a map");
    const int id = ++m_lastCheckout;

    CheckoutServer &shared = CheckoutServer::get();
    if (!shared.listen()) {
        qCWarning(lcCheckout) << "[CheckoutComponent] The checkout page could not be served on 127.0.0.1";
        deliverFailure(id, UnknownError, QStringLiteral("The payment page could not be started on this computer"));
        return id;
    }

    Session *session = addSession(id, newToken(), options, context, nowMs());
    session->timer->start(g_timeLimitMs);
    const QString url = shared.server->baseUrl().toString() + pathPrefix + session->token;
    qCDebug(lcCheckout).noquote() << "[CheckoutComponent] Checkout page ready on port" << shared.port;
    detach(this, launchBrowser(session->token, url));
    return id;
}

Task<QList<int>> CheckoutComponent::restoreSaved()
{
    QList<int> restored;
    std::optional<QString> text;
    try {
        text = co_await SecureStorageService::read(savedEntry);
    } catch (...) {
        qCWarning(lcCheckout).noquote() << "[CheckoutComponent] The saved checkouts could not be read:"
                                        << errorText(std::current_exception());
    }
    const Json saved = text ? Json::parse(text->toStdString(), nullptr, false) : Json();
    if (!saved.is_object())
        co_return restored;
    const Json checkouts = saved.value("checkouts", Json::array());
    const qint64 now = nowMs();
    for (const Json &entry : checkouts.is_array() ? checkouts : Json::array()) {
        if (!entry.is_object() || !entry.value("token", Json()).is_string()
            || !entry.value("openedAt", Json()).is_number_integer())
            continue;
        const QString token = toQ(entry["token"].get<std::string>());
        const qint64 openedAt = entry["openedAt"].get<qint64>();
        if (token.isEmpty() || openedAt + lifetimeMs <= now)
            continue;
        if (CheckoutServer::get().find(token).second)
            continue;
        Session *session = addSession(++m_lastCheckout, token, entry.value("options", Json::object()),
                                      entry.value("context", Json::object()), openedAt);
        // This run never waited for it: only a payment is taken from its page.
        session->givenUp = true;
        session->loads = entry.value("loads", 0);
        for (const Json &posted : entry.value("payments", Json::array())) {
            PaymentSuccessResponse payment;
            if (!posted.is_object() || !readSuccess(posted, &payment) || !payment.paymentId)
                continue;
            session->payments.insert(*payment.paymentId, posted);
            // The last run may have ended before the payment was kept anywhere else: handed on again
            // (whoever keeps payments knows it by its id).
            deliver(eventPaymentSuccess, session->id, payment);
        }
        restored.append(session->id);
    }
    if (restored.isEmpty())
        co_return restored;
    // The pages hold the port they were served from: listen there again when it is free.
    const Json port = saved.value("port", Json());
    const quint16 wanted = port.is_number_unsigned() && port.get<quint64>() <= 65535 ? quint16(port.get<quint64>()) : 0;
    CheckoutServer &shared = CheckoutServer::get();
    if (!shared.listen(wanted) || shared.port != wanted)
        qCWarning(lcCheckout) << "[CheckoutComponent] The port of the saved checkout pages is taken; their payments"
                                 " cannot reach this run";
    qCDebug(lcCheckout) << "[CheckoutComponent] Checkouts taken over from the last run:" << restored.size();
    co_await CheckoutServer::get().save();
    co_return restored;
}

void CheckoutComponent::paymentVerified(const QString &paymentId)
{
    bool ended = false;
    const QList<CheckoutComponent *> components = CheckoutServer::get().components;
    for (CheckoutComponent *component : components) {
        const QList<Session *> sessions = component->m_sessions.values();
        for (Session *session : sessions) {
            if (session->payments.contains(paymentId)) {
                component->endSession(session->token);
                ended = true;
            }
        }
    }
    if (ended && !components.isEmpty())
        detach(components.first(), CheckoutServer::get().save());
}

Task<void> CheckoutComponent::launchBrowser(QString token, QString url)
{
    // Saved before the page can take a payment: a program quit meanwhile learns of it at its next start.
    co_await CheckoutServer::get().save();
    if (!m_sessions.contains(token))
        co_return;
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
    co_await CheckoutServer::get().save();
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

void CheckoutComponent::serve(Session &session, const QString &tail, const HttpServerRequest &request,
                              HttpServerResponder &responder)
{
    if (tail == outcomeSuffix) {
        if (request.method != "POST") {
            responder.respond(405, {{"Allow", "POST"}});
            return;
        }
        acceptOutcome(session.token, request, responder);
        return;
    }
    if (request.method != "GET") {
        responder.respond(405, {{"Allow", "GET"}});
        return;
    }
    if (tail == statusSuffix) {
        // The page asks before it offers a payment: this run still takes one from it.
        respondJson(responder, 200, {{"known", true}});
        return;
    }
    if (session.givenUp) {
        responder.respond(403, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                          refusalPage());
        return;
    }
    servePage(session, responder);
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
        wellFormed = readSuccess(body, &success);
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
        // Taken whatever ended the wait: the gateway has the money, so it must reach verification. The
        // checkout goes on until a payment of it is verified: a refused one may have been forged.
        settle(*session);
        const QString paymentId = successId(result);
        if (paymentId.isEmpty() || session->payments.contains(paymentId)) {
            respondJson(responder, 200, {{"accepted", true}});
            deliver(eventName, id, std::move(result));
            return;
        }
        session->payments.insert(paymentId, body);
        detach(this, takePayment(id, std::get<PaymentSuccessResponse>(result), responder));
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

Task<void> CheckoutComponent::takePayment(int checkout, PaymentSuccessResponse payment, HttpServerResponder responder)
{
    // The page hears that the payment arrived only once it is on disk: a program that ends before
    // then gets it posted again by the page, at its next start.
    co_await CheckoutServer::get().save();
    respondJson(responder, 200, {{"accepted", true}});
    deliver(eventPaymentSuccess, checkout, std::move(payment));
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
    for (QTimer *timer : {session->timer, session->leaveTimer, session->endTimer}) {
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
