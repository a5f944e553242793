// Google sign-in end to end on the desktop: the real plugin against a fake OAuth server on loopback
// (authorization and token endpoints). The test plays the browser: the URL-opening channel fetches
// the authorization address and follows its redirect to the plugin's loopback listener.

#include "unit/session/session_env.h"
#include "support/platform_paths.h"

#include "emulator_replies.h"
#include "engine/plugin_registry.h"
#include "plugins/google_sign_in/google_sign_in_plugin.h"
#include "providers/auth_provider.h"
#include "services/api_service.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;
using velcarion::emulator::withQuery;

namespace {

// Paths served by the fake OAuth server; configure turns them into the plugin's endpoints.
const QString authorizePath = QStringLiteral("/o/oauth2/v2/auth");
const QString tokenPath = QStringLiteral("/token");
const QString clientId = QStringLiteral("desktop-client.apps.example");

} // namespace

class GoogleSignInFlowTest : public QObject {
    Q_OBJECT

public:
    // Consent is what the fake authorization endpoint does: Approve redirects to the listener with
    // a code, Deny redirects with access_denied, and Ignore serves a page and never redirects.
    // Browser is how the launched URL is handled: Follow fetches it, IntruderFirst first sends a
    // forged callback to the listener, and Unavailable refuses to open it.
    enum class Consent { Approve, Deny, Ignore };
    enum class Browser { Follow, IntruderFirst, Unavailable };

private slots:
    void initTestCase()
    {
        PluginRegistrar registrar(QString::fromLatin1(GoogleSignInPlugin::className), nullptr);
        GoogleSignInPlugin::registerWithRegistrar(&registrar);
        // The flow timeout is shortened so that the Ignore case, where no callback ever arrives,
        // ends well within the 15000 wait.
        GoogleSignInPlugin::setFlowTimeoutForTesting(400);

        // The authorization endpoint: the consent decides where the browser is sent back to.
        oauth.handle("GET", authorizePath, [this](const HttpServerRequest &request, HttpServerResponder responder) {
            // The query is kept so that tests can check what the plugin asked for.
            authorizeQuery = request.query;
            const QUrl redirect(request.queryValue(QStringLiteral("redirect_uri")));
            const QString state = request.queryValue(QStringLiteral("state"));
            if (consent == Consent::Ignore) {
                responder.respond(200, {{"Content-Type", "text/html"}}, "<p>Choose an account</p>");
                return;
            }
            // Both redirects carry back the state the plugin sent; only approval carries the code,
            // "4/code-1".
            QUrl target = consent == Consent::Approve
                              ? withQuery(redirect, {{"state", state}, {"code", "4/code-1"}, {"scope", "email"}})
                              : withQuery(redirect, {{"error", "access_denied"}, {"state", state}});
            responder.respond(302, {{"Location", target.toEncoded()}});
        });
        // The token endpoint: the answer of the case.
        oauth.handle("POST", tokenPath, [this](const HttpServerRequest &request, HttpServerResponder responder) {
            // The token request body is a URL-encoded form, read as a query so fields can be
            // compared decoded.
            tokenForm = QUrlQuery(QString::fromUtf8(request.body));
            responder.respondJson(tokenStatus, QByteArray::fromStdString(tokenAnswer.dump()));
        });

        // The browser.
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::urlLauncher),
            [this](const QString &method, const QVariant &args, const MethodResult &result) {
                const QUrl url(args.toMap().value(QStringLiteral("url")).toString());
                // Answering false tells the plugin that the browser could not be opened.
                if (method != QLatin1String("launch") || browser == Browser::Unavailable) {
                    result.success(false);
                    return;
                }
                // Success is reported before the page is fetched; browse continues asynchronously.
                result.success(true);
                browse(url);
            });
    }

    // Runs before each test function and each data row, so every case starts from the approving
    // consent, the following browser, a successful token answer and the default client identifier.
    void init()
    {
        env.reset();
        oauth.clearRequests();
        consent = Consent::Approve;
        browser = Browser::Follow;
        tokenStatus = 200;
        tokenAnswer = Json{{"access_token", "ya29.access-1"}, {"expires_in", 3599}, {"scope", "email openid"},
                           {"token_type", "Bearer"}, {"id_token", "eyJ.id-token-1.sig"}};
        authorizeQuery.clear();
        tokenForm.clear();
        pages.clear();
        configure(clientId);
        env.server.on("POST", googleSignInPath,
                      ScriptedAnswer::json(200, Json::parse(R"({"success":true,"token":"tok-google",
                          "user":{"id":"g1","name":"Ravi","email":"ravi@example.in"}})")));
        env.server.on("GET", entitlementsPath,
                      ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", true}}));
    }

    void signsInThroughTheBrowser()
    {
        AuthProvider auth;
        LogCapture log;
        QVERIFY(awaitTask(auth.loginWithGoogle(), 15000));
        QCOMPARE(auth.user()->email, QStringLiteral("ravi@example.in"));
        QVERIFY(!auth.errorMessage());

        // The authorization request: code flow, PKCE S256, loopback redirect, scope "email".
        auto q = [&](const char *key) { return authorizeQuery.queryItemValue(key, QUrl::FullyDecoded); };
        QCOMPARE(q("client_id"), clientId);
        QCOMPARE(q("response_type"), QStringLiteral("code"));
        QCOMPARE(q("scope"), QStringLiteral("email"));
        QCOMPARE(q("code_challenge_method"), QStringLiteral("S256"));
        QVERIFY(q("state").size() >= 16);
        const QUrl redirect(q("redirect_uri"));
        QCOMPARE(redirect.scheme(), QStringLiteral("http"));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        QVERIFY(redirect.port() > 0);

        // The exchange: the code, the same redirect address and the verifier behind the challenge.
        auto f = [&](const char *key) { return tokenForm.queryItemValue(key, QUrl::FullyDecoded); };
        QCOMPARE(f("grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(f("code"), QStringLiteral("4/code-1"));
        QCOMPARE(f("client_id"), clientId);
        QCOMPARE(f("redirect_uri"), q("redirect_uri"));
        const QByteArray verifier = f("code_verifier").toLatin1();
        // The verifier must be 43 to 128 characters, and the challenge must be its SHA-256 digest
        // in base64url without padding.
        QVERIFY(verifier.size() >= 43 && verifier.size() <= 128);
        QCOMPARE(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                 q("code_challenge").toLatin1());
        // init configured no secret, so none may be sent.
        QVERIFY(!tokenForm.hasQueryItem("client_secret"));

        // The browser saw the plugin's page; the backend got both tokens.
        QCOMPARE(pages.last(), 200);
        Json sent = Json::parse(env.server.requestsTo(googleSignInPath).first().body.toStdString());
        QCOMPARE(QString::fromStdString(sent["idToken"]), QStringLiteral("eyJ.id-token-1.sig"));
        QCOMPARE(QString::fromStdString(sent["accessToken"]), QStringLiteral("ya29.access-1"));
        // None of the tokens, the code or the verifier may appear in any captured log text.
        for (const char *secret : {"ya29.access-1", "eyJ.id-token-1.sig", "4/code-1", verifier.constData()})
            QVERIFY2(!log.all().contains(QLatin1String(secret)), secret);

        // The listener is gone once the flow ended.
        QTcpSocket probe;
        // A refused connection shows that the plugin's loopback listener has been closed.
        probe.connectToHost(QHostAddress::LocalHost, quint16(redirect.port()));
        QVERIFY(!probe.waitForConnected(2000));
    }

    void signOutForgetsTheAccount()
    {
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithGoogle(), 15000));
        MethodChannel channel(QString::fromLatin1(channels::googleSignIn));
        // While signed in, the plugin's channel hands out the tokens it holds.
        QVERIFY(!awaitTask(channel.invoke("getTokens")).toMap().isEmpty());
        awaitTask(auth.logout());
        // After logout the plugin holds no tokens, so the same call throws.
        QVERIFY_THROWS_EXCEPTION(PlatformException, awaitTask(channel.invoke("getTokens")));
    }

    void intruderCannotFinishTheFlow()
    {
        browser = Browser::IntruderFirst;
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithGoogle(), 15000));
        // The forged callback is fetched first and the real URL only after it finished, so the
        // first page status is the forged one.
        QCOMPARE(pages.first(), 400); // the request without the flow's state
        // The real code still reached the token endpoint, so the forged callback did not end the
        // flow.
        QCOMPARE(tokenForm.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/code-1"));
    }

    // Sign-ins that end without an account and without an error text.
    void noAccount_data()
    {
        QTest::addColumn<int>("consent");
        QTest::newRow("the student cancels") << int(Consent::Deny);
        QTest::newRow("the student walks away") << int(Consent::Ignore);
    }

    void noAccount()
    {
        QFETCH(int, consent);
        // Rows store the enum as int; it is converted back here.
        this->consent = Consent(consent);
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithGoogle(), 15000), false);
        QVERIFY(!auth.errorMessage());
        QVERIFY(!auth.isLoading());
        // Neither case reaches the token endpoint or the backend.
        QCOMPARE(oauth.requestsTo(tokenPath).size(), 0);
        QCOMPARE(env.server.requestCount(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<int>("browser");
        QTest::addColumn<int>("tokenStatus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no client identifier")
            << "" << int(Browser::Follow) << 200
            << "Google Sign In error: PlatformException(sign_in_failed, No Google client identifier is configured "
               "for this application)";
        QTest::newRow("no browser")
            << clientId << int(Browser::Unavailable) << 200
            << "Google Sign In error: PlatformException(sign_in_failed, Could not open the browser for the sign-in)";
        QTest::newRow("token exchange refused")
            << clientId << int(Browser::Follow) << 400
            << "Google Sign In error: PlatformException(sign_in_failed, The token request was refused: "
               "Malformed auth code.)";
    }

    void failures()
    {
        QFETCH(QString, clientId);
        QFETCH(int, browser);
        QFETCH(int, tokenStatus);
        QFETCH(QString, expected);
        configure(clientId);
        this->browser = Browser(browser);
        this->tokenStatus = tokenStatus;
        // A refused exchange answers with an error body whose description ends up in the message.
        if (tokenStatus != 200)
            tokenAnswer = Json{{"error", "invalid_grant"}, {"error_description", "Malformed auth code."}};
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithGoogle(), 15000), false);
        QCOMPARE(auth.errorMessage().value_or("<none>"), expected);
        QVERIFY(!auth.isLoading());
        // No failure may reach the backend.
        QCOMPARE(env.server.requestCount(), 0);
    }

    // What the token endpoint answers decides what reaches the backend.
    void tokenAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // idToken has three meanings: a string is the value sent, a null variant means the field
        // is sent as JSON null, and an invalid variant means nothing is sent.
        QTest::addColumn<QVariant>("idToken");     // as sent to the backend; invalid: the sign-in stops before
        QTest::addColumn<QString>("expected");     // the error text, "<none>" on success
        QTest::newRow("empty identity token, access token")
            << QByteArray(R"({"access_token":"ya29.access-2","id_token":"","token_type":"Bearer"})") << QVariant("")
            << "<none>";
        QTest::newRow("no identity token, access token")
            << QByteArray(R"({"access_token":"ya29.access-2","token_type":"Bearer"})") << QVariant::fromValue(nullptr)
            << "<none>";
        // Without an access token or an identity token the sign-in fails before the backend.
        QTest::newRow("neither token") << QByteArray(R"({"token_type":"Bearer","id_token":null})") << QVariant()
                                       << "Failed to retrieve Google authentication token";
    }

    void tokenAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QVariant, idToken);
        QFETCH(QString, expected);
        tokenAnswer = Json::parse(answer.toStdString());
        AuthProvider auth;
        // The sign-in must succeed exactly when no error text is expected.
        QCOMPARE(awaitTask(auth.loginWithGoogle(), 15000), expected == QLatin1String("<none>"));
        QCOMPARE(auth.errorMessage().value_or("<none>"), expected);
        const auto sent = env.server.requestsTo(googleSignInPath);
        if (!idToken.isValid()) {
            QCOMPARE(sent.size(), 0);
            return;
        }
        QCOMPARE(sent.size(), 1);
        Json body = Json::parse(sent.first().body.toStdString());
        if (idToken.isNull())
            QVERIFY(body["idToken"].is_null());
        else
            QCOMPARE(QString::fromStdString(body["idToken"]), idToken.toString());
        QCOMPARE(QString::fromStdString(body["accessToken"]), QStringLiteral("ya29.access-2"));
        // The user comes from the backend's reply, so the sign-in finished.
        QCOMPARE(auth.user()->id, QStringLiteral("g1"));
    }

    // The desktop client's secret goes to the token endpoint only, exactly as configured, never to
    // the browser or the log.
    void clientSecret_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("none configured") << QString();
        QTest::newRow("plain") << QStringLiteral("GOCSPX-plain-secret");
        // Plus, ampersand, equals, space, percent, slash and question mark must all survive the
        // form encoding unchanged.
        QTest::newRow("form characters") << QStringLiteral("GOCSPX-a+b&c=d %e/f?");
    }

    void clientSecret()
    {
        QFETCH(QString, secret);
        configure(clientId, secret);
        AuthProvider auth;
        LogCapture log;
        QVERIFY(awaitTask(auth.loginWithGoogle(), 15000));
        QCOMPARE(tokenForm.hasQueryItem("client_secret"), !secret.isEmpty());
        // With no secret configured the item is absent, its value comes back empty, and that
        // matches the empty secret.
        QCOMPARE(tokenForm.queryItemValue("client_secret", QUrl::FullyDecoded), secret);
        // The other fields survive the encoding around it.
        QCOMPARE(tokenForm.queryItemValue("code", QUrl::FullyDecoded), QStringLiteral("4/code-1"));
        QCOMPARE(tokenForm.queryItemValue("grant_type", QUrl::FullyDecoded), QStringLiteral("authorization_code"));
        QVERIFY(!authorizeQuery.hasQueryItem("client_secret"));
        if (!secret.isEmpty()) {
            // A secret must appear neither in the browser's authorization address nor in the log.
            QVERIFY(!authorizeQuery.toString(QUrl::FullyDecoded).contains(secret));
            QVERIFY(!log.all().contains(secret));
        }
    }

    // The token endpoint cannot be reached after the browser came back: the network text.
    void tokenEndpointUnreachable()
    {
        // Listening and then closing yields a local port on which nothing is listening, so the
        // token request is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        SettingsValues values = Settings::get();
        // Only the token endpoint is replaced; init's configure still points the authorization
        // endpoint at the fake server, so the browser step succeeds.
        values.googleTokenEndpoint = QStringLiteral("http://127.0.0.1:%1/token").arg(port);
        Settings::override(values);
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithGoogle(), 15000), false);
        QCOMPARE(auth.errorMessage().value_or("<none>"),
                 QStringLiteral("Network error connecting to Google. Please check your internet connection."));
        QVERIFY(!auth.isLoading());
        QCOMPARE(env.server.requestCount(), 0);
    }

private:
    void configure(const QString &id, const QString &secret = QString())
    {
        // Starts from the current settings so that other values are kept, then points both
        // endpoints at the fake OAuth server.
        SettingsValues values = Settings::get();
        values.googleClientId = id;
        values.googleClientSecret = secret;
        values.googleAuthEndpoint = oauth.url(authorizePath);
        values.googleTokenEndpoint = oauth.url(tokenPath);
        Settings::override(values);
    }

    // Fetches url, following redirects, and notes the final status of each page it lands on.
    void browse(const QUrl &url)
    {
        if (browser == Browser::IntruderFirst) {
            // The intruder reads the plugin's loopback redirect address from the authorization
            // URL, sends a forged state and code to it, and fetches the real URL only once that
            // answer has arrived.
            const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
            fetch(withQuery(redirect, {{"state", "forged"}, {"code", "4/evil"}}), [this, url] { fetch(url, {}); });
            return;
        }
        fetch(url, {});
    }

    void fetch(const QUrl &url, std::function<void()> then)
    {
        QNetworkRequest request(url);
        // This policy follows the fake server's 302 from http to the http loopback listener, so
        // one fetch reaches the listener's page.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, then] {
            // Records the status of the final page after redirects; it is 0 when no HTTP answer
            // came back.
            pages << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            // then runs after the status is recorded, so pages keeps the order in which the
            // fetches were chained.
            if (then)
                then();
        });
    }

    // env holds the fake backend; oauth is the fake Google server; network is the browser's own
    // manager; pages lists browser page statuses in the order they finished.
    SessionEnv env;
    TestServer oauth;
    QNetworkAccessManager network;
    Consent consent = Consent::Approve;
    Browser browser = Browser::Follow;
    int tokenStatus = 200;
    // tokenAnswer and tokenStatus are the token endpoint's reply; authorizeQuery and tokenForm
    // record what reached each endpoint.
    Json tokenAnswer;
    QUrlQuery authorizeQuery;
    QUrlQuery tokenForm;
    QList<int> pages;
};

QTEST_MAIN(GoogleSignInFlowTest)
#include "test_google_sign_in.moc"
