/*
 * Runs an OAuth authorization-code sign-in with PKCE through the system browser and a loopback
 * HTTP listener, and answers the resulting tokens on the sign-in channel. init stores a Config in
 * the shared PluginState. signIn builds a SignInFlow, which listens on a free local port, asks the
 * URL-launcher channel to open the authorization address, waits for the browser's redirect and
 * then posts the code to the token endpoint. Each flow answers its MethodResult at most once and
 * then queues an end callback, which keeps a non-empty account and drops the flow. A new signIn, a
 * cancel or the controller's destruction ends the current flow without an account.
 */
#include "google_sign_in_plugin.h"

#include "engine/channel_names.h"
#include "engine/engine_view_controller.h"
#include "engine/http/loopback_http_server.h"
#include "engine/plugin_registry.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace velcarion {

namespace {

// Holds the settings from the last init call; scopes keeps its single email entry only when init
// passes no scopes key.
struct Config {
    QStringList scopes{QStringLiteral("email")};
    QString serverClientId;
    QString clientId;
    QString clientSecret; // only for the token endpoint, never in the browser's address
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
};

// Random bytes from the system's secure source, base64url without padding.
QByteArray randomText(int byteCount)
{
    // generate fills whole 32-bit words, so byteCount must be a multiple of 4 (here 32 and 16); 16
    // bytes give 22 characters.
    QByteArray bytes(byteCount, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + byteCount));
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// This is the S256 challenge: the SHA-256 of the verifier's base64url text, encoded base64url
// without padding, so its 32 bytes become 43 characters.
QByteArray codeChallenge(const QByteArray &verifier)
{
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray page(const QString &message)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velcarion</title></head>"
                          "<body style=\"font-family: sans-serif; text-align: center; margin-top: 4em\">"
                          "<p>%1</p></body></html>")
        .arg(message.toHtmlEscaped())
        .toUtf8();
}

QVariant textOrNull(const QJsonValue &value) { return value.isString() ? QVariant(value.toString()) : QVariant(); }

// One interactive sign-in: the loopback listener, the wait for the browser and the token exchange.
class SignInFlow {
public:
    using Done = std::function<void(SignInFlow *)>;

    // The server is parented to the application object, not to the flow, so it can outlive the
    // flow for the deferred deletion in the destructor. Its child timer only starts in start.
    SignInFlow(const Config &config, BinaryMessenger *messenger, QNetworkAccessManager *network, MethodResult result,
               int timeoutMs)
        : m_config(config), m_messenger(messenger), m_network(network), m_result(std::move(result))
    {
        m_verifier = randomText(32); // 43 characters, within the 43..128 PKCE allows
        m_state = randomText(16);
        m_server = new LoopbackHttpServer(QCoreApplication::instance());
        m_timer = new QTimer(m_server);
        m_timer->setSingleShot(true);
        m_timer->setInterval(timeoutMs);
    }

    // Callbacks hold a weak_ptr to m_alive. Once the flow is destroyed its shared_ptr goes and
    // expired() turns true, so late launch or token replies return without touching this.
    ~SignInFlow()
    {
        *m_alive = false;
        // The server (and the timer, its child) went with the application object when that ended first.
        if (!m_server)
            return;
        m_timer->stop();
        m_timer->disconnect();
        m_server->setHandler(nullptr);
        m_server->close();
        // While the application is closing down, no event loop remains to run a deferred deletion,
        // so the server is deleted at once.
        if (QCoreApplication::closingDown())
            delete m_server.data();
        else // let the last page reach the browser before the connections go
            QTimer::singleShot(2000, m_server.data(), &QObject::deleteLater);
    }

    // Starts listening and opens the authorization address; onEnd runs once the flow has answered.
    void start(std::function<void()> onEnd)
    {
        // onEnd is stored before listening so that even an immediate failure schedules it through
        // end.
        m_onEnd = std::move(onEnd);
        if (!m_server->listen(0)) {
            fail(QStringLiteral("sign_in_failed"), QStringLiteral("Could not listen for the sign-in redirect"));
            return;
        }
        m_redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(m_server->port());
        m_server->setHandler([this](const HttpServerRequest &request, HttpServerResponder responder) {
            onRedirect(request, std::move(responder));
        });
        // A timeout answers success with a null account, not an error, the same as a cancellation.
        QObject::connect(m_timer, &QTimer::timeout, m_server, [this] {
            qDebug() << "[GoogleSignInPlugin] The sign-in was not completed in time";
            answer(QVariant());
        });
        m_timer->start();

        QUrl address = m_config.authorizationEndpoint;
        QUrlQuery query(address);
        query.addQueryItem(QStringLiteral("client_id"), m_config.clientId);
        query.addQueryItem(QStringLiteral("redirect_uri"), m_redirectUri);
        query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
        query.addQueryItem(QStringLiteral("scope"), m_config.scopes.join(QLatin1Char(' ')));
        query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(codeChallenge(m_verifier)));
        query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(m_state));
        query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
        address.setQuery(query);

        // The launch reply can arrive after this flow has ended or been destroyed, so both cases
        // are checked before fail is called.
        std::weak_ptr<bool> alive = m_alive;
        m_messenger->send(channels::urlLauncher, QStringLiteral("launch"),
                          QVariantMap{{QStringLiteral("url"), address.toString(QUrl::FullyEncoded)}},
                          [this, alive](std::exception_ptr failure, QVariant opened) {
                              if (alive.expired() || m_finished)
                                  return;
                              if (failure || !opened.toBool())
                                  fail(QStringLiteral("sign_in_failed"),
                                       QStringLiteral("Could not open the browser for the sign-in"));
                          });
    }

    // Ends the flow without an account: a newer sign-in took its place, the student cancelled it, or
    // the window it signs in for has closed.
    void endWithoutAccount() { answer(QVariant()); }

private:
    void onRedirect(const HttpServerRequest &request, HttpServerResponder responder)
    {
        // A finished or exchanging flow, or any path other than /, gets a 404, so a request such
        // as /favicon.ico leaves the flow waiting.
        if (m_finished || m_exchanging || request.path != QLatin1String("/")) {
            responder.respond(404, {{"Content-Type", "text/html; charset=utf-8"}}, page(QStringLiteral("Not found")));
            return;
        }
        // A redirect without this flow's state is not ours: it can neither finish nor cancel the flow.
        if (request.queryValue(QStringLiteral("state")).toLatin1() != m_state) {
            responder.respond(400, {{"Content-Type", "text/html; charset=utf-8"}},
                              page(QStringLiteral("This sign-in response is not valid.")));
            return;
        }
        const HttpHeaders html{{"Content-Type", "text/html; charset=utf-8"}};
        // An error parameter from the provider ends the flow without an account, answered as
        // success.
        if (request.query.hasQueryItem(QStringLiteral("error"))) {
            responder.respond(200, html, page(QStringLiteral("Sign-in was cancelled. You can close this window.")));
            answer(QVariant());
            return;
        }
        QString code = request.queryValue(QStringLiteral("code"));
        // A redirect with the right state but no code is refused, and the flow keeps waiting for
        // another one.
        if (code.isEmpty()) {
            responder.respond(400, html, page(QStringLiteral("This sign-in response is not valid.")));
            return;
        }
        responder.respond(200, html,
                          page(QStringLiteral("Sign-in complete. You can close this window and return to Velcarion.")));
        exchange(code);
    }

    void exchange(const QString &code)
    {
        // m_exchanging turns away further redirects. Stopping the timer leaves the exchange
        // bounded only by the 30-second transfer timeout below.
        m_exchanging = true;
        m_timer->stop();
        QList<QPair<QString, QString>> fields{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                              {QStringLiteral("code"), code},
                                              {QStringLiteral("client_id"), m_config.clientId}};
        if (!m_config.clientSecret.isEmpty())
            fields.append({QStringLiteral("client_secret"), m_config.clientSecret});
        fields.append({QStringLiteral("code_verifier"), QString::fromLatin1(m_verifier)});
        fields.append({QStringLiteral("redirect_uri"), m_redirectUri});
        // Every value percent-encoded in full: '+', '&' and '=' inside a value keep their meaning.
        QByteArray body;
        // For example, a value a+b&c is sent as a%2Bb%26c; names go out as Latin-1 without
        // encoding.
        for (const auto &[name, value] : fields) {
            if (!body.isEmpty())
                body += '&';
            body += name.toLatin1() + '=' + QUrl::toPercentEncoding(value);
        }
        QNetworkRequest request(m_config.tokenEndpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setRawHeader("Accept", "application/json");
        request.setTransferTimeout(30000);
        QNetworkReply *reply = m_network->post(request, body);
        std::weak_ptr<bool> alive = m_alive;
        // The reply is the connection's context and schedules its own deletion, whether or not the
        // flow is still there to read it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, alive] {
            reply->deleteLater();
            if (alive.expired() || m_finished)
                return;
            onTokenReply(reply);
        });
    }

    void onTokenReply(QNetworkReply *reply)
    {
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QJsonObject json = QJsonDocument::fromJson(reply->readAll()).object();
        // Status 0 means no HTTP response arrived at all; an unparsable body gives an empty JSON
        // object.
        if (status == 0) {
            fail(QStringLiteral("network_error"),
                 QStringLiteral("The token request failed (network): ") + reply->errorString());
            return;
        }
        if (status < 200 || status > 299) {
            // The reason is taken from error_description, then error, then the bare status. A 400
            // carrying only error invalid_grant yields "The token request was refused:
            // invalid_grant".
            QString reason = json.value(QStringLiteral("error_description")).toString();
            if (reason.isEmpty())
                reason = json.value(QStringLiteral("error")).toString();
            if (reason.isEmpty())
                reason = QStringLiteral("status %1").arg(status);
            fail(QStringLiteral("sign_in_failed"), QStringLiteral("The token request was refused: ") + reason);
            return;
        }
        // Missing tokens become null entries, but the map still has two keys, so a successful
        // reply always counts as a signed-in account.
        QVariantMap tokens{{QStringLiteral("idToken"), textOrNull(json.value(QStringLiteral("id_token")))},
                           {QStringLiteral("accessToken"), textOrNull(json.value(QStringLiteral("access_token")))}};
        answer(tokens);
    }

    void fail(const QString &code, const QString &message)
    {
        // The first outcome wins: any later fail or answer call finds m_finished set and does
        // nothing.
        if (m_finished)
            return;
        qDebug().noquote() << "[GoogleSignInPlugin]" << message;
        m_finished = true;
        m_result.error(code, message);
        end();
    }

    void answer(const QVariant &account)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_account = account;
        m_result.success(account);
        end();
    }

    void end()
    {
        m_timer->stop();
        // Moving m_onEnd out makes it run at most once. It is queued on the application because it
        // may drop the last owner of this flow.
        if (auto onEnd = std::move(m_onEnd))
            QTimer::singleShot(0, QCoreApplication::instance(), onEnd); // never delete this from within itself
    }

public:
    QVariant account() const { return m_account; }

private:
    Config m_config;
    BinaryMessenger *m_messenger;
    QNetworkAccessManager *m_network;
    MethodResult m_result;
    QPointer<LoopbackHttpServer> m_server;
    QPointer<QTimer> m_timer;
    QByteArray m_verifier;
    QByteArray m_state;
    QString m_redirectUri;
    QVariant m_account;
    bool m_exchanging = false;
    bool m_finished = false;
    std::function<void()> m_onEnd;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Shared by every channel call. flow keeps the current flow alive between calls, and network is
// created on the first signIn and parented to the application.
struct PluginState {
    Config config;
    BinaryMessenger *messenger = nullptr;
    QPointer<QNetworkAccessManager> network;
    std::shared_ptr<SignInFlow> flow;
    QVariantMap account; // tokens of the signed-in account; empty when signed out
    int timeoutMs = GoogleSignInPlugin::defaultFlowTimeoutMs;
};

PluginState &state()
{
    static PluginState value;
    return value;
}

void handle(const QString &method, const QVariant &arguments, const MethodResult &result)
{
    PluginState &s = state();
    if (method == QLatin1String("init")) {
        // Each init replaces the whole configuration, and missing keys become empty texts or
        // invalid URLs. A flow already running keeps the copy it was given.
        QVariantMap args = arguments.toMap();
        Config config;
        if (args.contains(QStringLiteral("scopes")))
            config.scopes = args.value(QStringLiteral("scopes")).toStringList();
        config.serverClientId = args.value(QStringLiteral("serverClientId")).toString();
        config.clientId = args.value(QStringLiteral("clientId")).toString();
        config.clientSecret = args.value(QStringLiteral("clientSecret")).toString();
        config.authorizationEndpoint = QUrl(args.value(QStringLiteral("authorizationEndpoint")).toString());
        config.tokenEndpoint = QUrl(args.value(QStringLiteral("tokenEndpoint")).toString());
        s.config = config;
        result.success();
    } else if (method == QLatin1String("signIn")) {
        // Without a client identifier or valid endpoints, signIn fails at once and no flow is
        // created.
        if (s.config.clientId.isEmpty()) {
            result.error(QStringLiteral("sign_in_failed"),
                         QStringLiteral("No Google client identifier is configured for this application"));
            return;
        }
        if (!s.config.authorizationEndpoint.isValid() || !s.config.tokenEndpoint.isValid()) {
            result.error(QStringLiteral("sign_in_failed"), QStringLiteral("The Google endpoints are not configured"));
            return;
        }
        // The previous flow is answered with no account first. Its queued end callback later finds
        // it is no longer current and leaves the new flow alone.
        if (s.flow)
            s.flow->endWithoutAccount();
        if (!s.network)
            s.network = new QNetworkAccessManager(QCoreApplication::instance());
        // The flow takes its own copy of result and answers it later, so this call returns with
        // the reply still pending.
        auto flow = std::make_shared<SignInFlow>(s.config, s.messenger, s.network, result, s.timeoutMs);
        s.flow = flow;
        std::weak_ptr<SignInFlow> weak = flow;
        flow->start([weak] {
            PluginState &s = state();
            auto ended = weak.lock();
            if (!ended)
                return;
            QVariantMap account = ended->account().toMap();
            // An empty account, from a timeout, cancellation or failure, keeps the tokens of any
            // earlier sign-in.
            if (!account.isEmpty())
                s.account = account;
            if (s.flow == ended)
                s.flow.reset();
        });
    } else if (method == QLatin1String("getTokens")) {
        if (s.account.isEmpty()) {
            result.error(QStringLiteral("sign_in_required"), QStringLiteral("No Google account is signed in"));
            return;
        }
        result.success(s.account);
    } else if (method == QLatin1String("signOut")) {
        // Only the stored tokens are cleared; a sign-in still running is left alone and can still
        // store new ones.
        s.account.clear();
        result.success();
    } else if (method == QLatin1String("cancel")) {
        if (s.flow)
            s.flow->endWithoutAccount();
        result.success();
    } else {
        result.notImplemented();
    }
}

} // namespace

void GoogleSignInPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    // The messenger is kept so that flows can ask the URL-launcher channel to open the browser.
    state().messenger = &registrar->messenger();
    registrar->messenger().setHandler(channels::googleSignIn, handle);
    // A sign-in still waiting for the browser ends with the window, while the application object and
    // its event loop are still there for its server and timer.
    if (QObject *controller = registrar->controller()) {
        QObject::connect(controller, &QObject::destroyed, [] {
            // Moving the flow out of the state first means its end callback cannot find it
            // current. The local pointer keeps the flow alive through endWithoutAccount, then its
            // destructor runs.
            if (std::shared_ptr<SignInFlow> flow = std::move(state().flow))
                flow->endWithoutAccount();
        });
    }
}

// Zero or negative values fall back to the default timeout, and only flows started afterwards use
// the new value.
void GoogleSignInPlugin::setFlowTimeoutForTesting(int ms) { state().timeoutMs = ms > 0 ? ms : defaultFlowTimeoutMs; }

} // namespace velcarion
