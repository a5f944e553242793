// The session holder and its three backend operations against a loopback platform server, with the
// real encrypted store and a fake Google sign-in on its channel.

#include "unit/session/session_env.h"
#include "support/platform_paths.h"

#include "models/entitlements_model.h"
#include "providers/auth_provider.h"
#include "services/api_service.h"
#include "velcarion_app.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Serves both as the user inside sign-in answers and as the text of a cached_user entry. The image
// is null and the mobile is present.
const char *userJson = R"({"id":"u1","name":"Asha Rao","email":"asha@example.in","image":null,"mobile":"9800000000"})";

// The value 120 for daysRemaining is the marker later checks use to tell restored or earlier
// entitlements from defaults.
Json entitlementsAnswer()
{
    return Json::parse(R"({"success":true,"hasCourseAccess":true,"hasOfflineDrmAccess":false,
        "watermarkText":"asha@example.in","validity":{"status":"active","isLifetime":false,"daysRemaining":120,
        "expiryDate":"2027-04-15","totalYears":1}})");
}

// The minimum a successful sign-in answer carries: success true, a token and a user object. The
// default token is used where its value is not checked.
Json signInAnswer(const char *token = "tok-123")
{
    Json answer = Json::object();
    answer["success"] = true;
    answer["token"] = token;
    answer["user"] = Json::parse(userJson);
    return answer;
}

// Parses the body the loopback server recorded for a request, so the tests can inspect the members
// that were sent.
Json bodyOf(const HttpServerRequest &request) { return Json::parse(request.body.toStdString()); }

// Collects member names in the Json object's own iteration order. The tests compare exact lists,
// so they pin both which members were sent and their order.
QStringList memberNames(const Json &object)
{
    QStringList names;
    for (auto it = object.begin(); it != object.end(); ++it)
        names << QString::fromStdString(it.key());
    return names;
}

} // namespace

// Each test scripts the loopback server and the fake sign-in channel first, then builds its own
// AuthProvider and awaits its tasks one by one.
class AuthProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function. It resets the fake Google state and re-registers its
    // handler, because some tests replace or remove the channel handler.
    void init()
    {
        // Clears server scripts, recorded requests and every secure-store entry, so no session
        // leaks from one test into the next.
        env.reset();
        google = FakeGoogle{};
        google.install();
        ApiService::instance(); // the client exists before any holder
    }

    // --- the session check ---

    void checkWithoutTokenSendsNothing()
    {
        // Without an auth_token entry the check returns false before any request, even though a
        // cached user is present.
        AuthProvider auth;
        QSignalSpy changed(&auth, &AuthProvider::changed);
        env.write("cached_user", userJson); // a cached user alone is no session
        QCOMPARE(awaitTask(auth.checkAuthSession()), false);
        QCOMPARE(env.server.requestCount(), 0);
        QVERIFY(!auth.user());
        QVERIFY(!auth.isLoading());
        QCOMPARE(changed.count(), 2); // loading on, loading off
        // The fingerprint comes from the test preferences that SessionEnv installed.
        QCOMPARE(QString::fromStdString(auth.deviceInfo().value("deviceFingerprint", "")),
                 QStringLiteral("dev_linux_session_tests"));
    }

    // The backend confirms the stored token: the cached user is loaded and the fresh entitlements
    // are cached.
    void checkConfirmedByBackendCachesEntitlements()
    {
        env.write("auth_token", "tok-abc");
        env.write("cached_user", userJson);
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.checkAuthSession()), true);
        QCOMPARE(auth.user()->name, QStringLiteral("Asha Rao"));
        QVERIFY(auth.entitlements()->hasCourseAccess);
        // The stored token travels as a Bearer value in the Authorization header.
        QCOMPARE(env.server.lastRequest().headers.value("Authorization"), QByteArray("Bearer tok-abc"));
        // The cached text is the compact toCachedJson form: no success member and members in fixed
        // order.
        QCOMPARE(*env.read("cached_entitlements"),
                 QStringLiteral(R"({"hasCourseAccess":true,"hasOfflineDrmAccess":false,)"
                                R"("watermarkText":"asha@example.in","validity":{"status":"active",)"
                                R"("isLifetime":false,"daysRemaining":120,"expiryDate":"2027-04-15","totalYears":1}})"));
    }

    // A token the backend accepts makes a session even with no cached user; user() then stays
    // empty while entitlements are set.
    void checkAcceptedTokenWithoutCachedUser()
    {
        env.write("auth_token", "tok-abc");
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.checkAuthSession()), true);
        QVERIFY(!auth.user());
        QVERIFY(auth.entitlements().has_value());
    }

    // The backend cannot confirm the session: the cached records carry it, when there are any.
    void checkFallsBackToCache_data()
    {
        // Dropped connections, 5xx answers, 401 answers and unreadable bodies all fall back in the
        // same way. What decides the result is whether a readable cached user exists.
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<bool>("cachedUser");
        QTest::addColumn<bool>("cachedEntitlements");
        QTest::addColumn<bool>("expected");
        QTest::newRow("offline, user and entitlements cached") << ScriptedAnswer::hangUp() << true << true << true;
        QTest::newRow("offline, user cached only") << ScriptedAnswer::hangUp() << true << false << true;
        QTest::newRow("server error, user cached")
            << ScriptedAnswer::json(503, Json{{"success", false}}) << true << true << true;
        QTest::newRow("token refused, user cached")
            << ScriptedAnswer::json(401, Json{{"success", false}, {"error", "Unauthorized"}}) << true << true << true;
        QTest::newRow("unreadable answer, user cached")
            << ScriptedAnswer::jsonText(200, "[1,2]") << true << false << true;
        // Cached entitlements without a cached user do not make a session.
        QTest::newRow("offline, nothing cached") << ScriptedAnswer::hangUp() << false << true << false;
    }

    void checkFallsBackToCache()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(bool, cachedUser);
        QFETCH(bool, cachedEntitlements);
        QFETCH(bool, expected);
        env.write("auth_token", "tok-abc");
        if (cachedUser)
            env.write("cached_user", userJson);
        if (cachedEntitlements)
            env.write("cached_entitlements", QString::fromStdString(
                                                 EntitlementsModel::fromJson(entitlementsAnswer()).toCachedJson().dump()));
        env.server.on("GET", entitlementsPath, answer);
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.checkAuthSession()), expected);
        QCOMPARE(auth.user().has_value(), expected);
        // Entitlements are restored only when the session holds and a cache entry existed. The
        // value 120 shows they came from that cache.
        QCOMPARE(auth.entitlements().has_value(), expected && cachedEntitlements);
        if (expected && cachedEntitlements)
            QCOMPARE(auth.entitlements()->validity.daysRemaining, 120);
        QVERIFY(!auth.errorMessage()); // the check never sets an error text
        QVERIFY(!auth.isLoading());
    }

    // A cached user that fails to read (a numeric id) counts as no user. The offline fallback then
    // has nothing and the check returns false.
    void unreadableCachedUserIsNoSession()
    {
        env.write("auth_token", "tok-abc");
        env.write("cached_user", R"({"id": 42})");
        env.server.on("GET", entitlementsPath, ScriptedAnswer::hangUp());
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.checkAuthSession()), false);
        QVERIFY(!auth.user());
        QVERIFY(!auth.isLoading());
    }

    // A 401 at start leaves the cached session; the next 401 ends it, however many arrive.
    void rejectedTokenEndsAtTheNext401()
    {
        env.write("auth_token", "tok-old");
        env.write("cached_user", userJson);
        env.write("login_provider", "email");
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(401, Json{{"success", false}}));
        AuthProvider auth;
        // A 401 during the start-up check does not end the session; it takes the same cache
        // fallback as the other failures.
        QCOMPARE(awaitTask(auth.checkAuthSession()), true);
        QVERIFY(auth.user());
        QVERIFY(!auth.errorMessage());

        // Cleared so the signOut check below sees only what the later 401 answers cause.
        google.calls.clear();
        // Three requests answered 401 at once: every one reports its own failure, all end signed out.
        auto a = ApiService::instance().getEntitlements();
        auto b = ApiService::instance().getEntitlements();
        auto first = awaitTask(std::move(a));
        auto second = awaitTask(std::move(b));
        // Each request still reports its own failure to its caller, separately from the sign-out.
        QVERIFY(!first.success && !second.success);
        // The sign-out after a 401 runs as queued work nobody awaits, so the test pumps events
        // until it lands.
        QVERIFY(env.settleUntil([&] { return !auth.user(); }));
        QVERIFY(env.settleUntil([&] { return !env.read("auth_token"); }));
        QCOMPARE(auth.errorMessage().value_or(QString()), AuthProvider::signedOutText());
        QVERIFY(!auth.entitlements());
        QVERIFY(!env.read("cached_user") && !env.read("login_provider"));
        QVERIFY(google.calls.contains(QStringLiteral("signOut")));
        // With no entitlements, the watermark falls back to the Settings fallback text that
        // SessionEnv set.
        QCOMPARE(auth.watermarkText(), QStringLiteral("Velcarion Masterclass (test)"));

        // Signed out: a further 401 changes nothing.
        QSignalSpy changed(&auth, &AuthProvider::changed);
        env.settleUntil([] { return false; }, 100); // logouts still in flight end first
        // Cleared after the settle, so only signals caused by the next 401 are counted.
        changed.clear();
        awaitTask(ApiService::instance().getEntitlements());
        env.settleUntil([] { return false; }, 100);
        // Zero changes shows that a signed-out holder ignores further 401 answers.
        QCOMPARE(changed.count(), 0);
    }

    // --- e-mail sign-in ---

    void emailSignInStoresTheSession()
    {
        env.server.on("POST", emailSignInPath, ScriptedAnswer::json(200, signInAnswer("tok-secret-9")));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        // Started before the sign-in, so every log line written during it is captured.
        LogCapture log;
        // The e-mail carries surrounding spaces, and the body check below sees it trimmed. The
        // password is sent exactly as given.
        QCOMPARE(awaitTask(auth.loginWithEmail("  asha@example.in ", "pa55-word!")), true);
        QVERIFY(!auth.isLoading());
        QVERIFY(!auth.errorMessage());
        QCOMPARE(auth.user()->email, QStringLiteral("asha@example.in"));
        QVERIFY(auth.entitlements()->hasCourseAccess);
        QCOMPARE(auth.watermarkText(), QStringLiteral("asha@example.in"));

        Json sent = bodyOf(env.server.requestsTo(emailSignInPath).first());
        // The body has exactly these members in this order; deviceName is present even though the
        // test preferences give no device answer.
        QCOMPARE(memberNames(sent), (QStringList{"email", "password", "deviceFingerprint", "deviceName", "platform"}));
        QCOMPARE(QString::fromStdString(sent["email"]), QStringLiteral("asha@example.in"));
        QCOMPARE(QString::fromStdString(sent["password"]), QStringLiteral("pa55-word!"));
        QCOMPARE(QString::fromStdString(sent["deviceFingerprint"]), QStringLiteral("dev_linux_session_tests"));

        QCOMPARE(*env.read("auth_token"), QStringLiteral("tok-secret-9"));
        QCOMPARE(*env.read("login_provider"), QStringLiteral("email"));
        // cached_user holds the compact dump of the answer's user object.
        QCOMPARE(*env.read("cached_user"), QString::fromStdString(Json::parse(userJson).dump()));
        // The entitlements request after the sign-in carries the new token.
        QCOMPARE(env.server.requestsTo(entitlementsPath).last().headers.value("authorization"),
                 QByteArray("Bearer tok-secret-9"));
        // The sign-in refresh does not write the cached entitlements.
        QVERIFY(!env.read("cached_entitlements"));
        // Neither the session token nor the password appears in any captured log line.
        QVERIFY(!log.all().contains("tok-secret-9"));
        QVERIFY(!log.all().contains("pa55-word!"));
    }

    // Only status 200 with success exactly true succeeds. Otherwise a text error member wins, then
    // message, then a fixed text: 401 gives "Invalid email or password" and 404 gives "Login
    // failed". A body that is not a JSON object, malformed or invalid UTF-8, is handled like an
    // empty object.
    void emailSignInTexts_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("401 without a text") << ScriptedAnswer::json(401, Json{{"success", false}})
                                            << "Invalid email or password";
        QTest::newRow("404 without a text") << ScriptedAnswer::json(404, Json{{"success", false}}) << "Login failed";
        QTest::newRow("401 with a message") << ScriptedAnswer::json(401, Json{{"success", false}, {"message", "m"}})
                                            << "m";
        QTest::newRow("error before message")
            << ScriptedAnswer::json(403, Json{{"success", false}, {"error", "e"}, {"message", "m"}}) << "e";
        QTest::newRow("null error, message used")
            << ScriptedAnswer::json(400, Json{{"success", false}, {"error", nullptr}, {"message", "m"}}) << "m";
        QTest::newRow("success needs status 200")
            << ScriptedAnswer::json(201, signInAnswer()) << "Login failed";
        QTest::newRow("success must be the value true")
            << ScriptedAnswer::json(200, Json{{"success", "true"}, {"token", "t"}}) << "Login failed";
        QTest::newRow("a list body counts as empty") << ScriptedAnswer::jsonText(401, "[]")
                                                     << "Invalid email or password";
        QTest::newRow("malformed JSON counts as empty") << ScriptedAnswer::jsonText(404, "{nope")
                                                        << "Login failed";
        QTest::newRow("malformed JSON on 401 counts as empty") << ScriptedAnswer::jsonText(401, "{\"error\": ")
                                                               << "Invalid email or password";
        QTest::newRow("malformed JSON on 200 is no success")
            << ScriptedAnswer::jsonText(200, "{\"success\": true, \"token\": \"t\"") << "Login failed";
        // Appends objects until the body reaches 10,000,000 bytes, then closes with an empty
        // object. Every element carries success, token and error, yet because a list counts as
        // empty none of them is used, and the 401 fixed text results.
        QByteArray hugeList = "[";
        while (hugeList.size() < 10 * 1000 * 1000)
            hugeList += "{\"success\":true,\"token\":\"t\",\"error\":\"not me\"},";
        hugeList += "{}]";
        QTest::newRow("a 10 MB list counts as empty") << ScriptedAnswer::jsonText(401, hugeList)
                                                      << "Invalid email or password";
        // A body sent as plain text is still decoded as JSON, so its error member is used.
        QTest::newRow("text body decoded as JSON")
            << ScriptedAnswer::text(401, R"({"success":false,"error":"from text"})") << "from text";
        QTest::newRow("500 with an error body") << ScriptedAnswer::json(500, Json{{"error", "maintenance"}})
                                                << "maintenance";
        QTest::newRow("500 with an empty object") << ScriptedAnswer::json(502, Json::object())
                                                  << "Invalid email or password";
        QTest::newRow("invalid UTF-8 text") << ScriptedAnswer::text(400, "\xff\xfe\x80 broken") << "Login failed";
    }

    // Every row fails, shows its expected text, ends the loading state and stores no token.
    void emailSignInTexts()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, expected);
        env.server.on("POST", emailSignInPath, answer);
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithEmail("a@b.in", "pw")), false);
        QCOMPARE(auth.errorMessage().value_or("<none>"), expected);
        QVERIFY(!auth.isLoading());
        QVERIFY(!auth.user());
        QVERIFY(!env.read("auth_token"));
    }

    // Failures whose text is the failure's own (not one of the fixed texts).
    void emailSignInFailures_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("mentions");
        // mentions is a substring the error text must contain. The empty value for the dropped
        // connection only asks that some text exists.
        QTest::newRow("success without a token") << ScriptedAnswer::json(200, Json{{"success", true}}) << "token";
        QTest::newRow("token of the wrong type")
            << ScriptedAnswer::json(200, Json{{"success", true}, {"token", 5}}) << "token";
        QTest::newRow("no user object")
            << ScriptedAnswer::json(200, Json{{"success", true}, {"token", "t"}}) << "user";
        QTest::newRow("user of the wrong shape")
            << ScriptedAnswer::json(200, Json{{"success", true}, {"token", "t"}, {"user", {{"id", 1}}}}) << "id";
        QTest::newRow("error of the wrong type")
            << ScriptedAnswer::json(400, Json{{"success", false}, {"error", 12}}) << "error";
        QTest::newRow("connection dropped") << ScriptedAnswer::hangUp() << "";
        QTest::newRow("500 with a text that is no JSON") << ScriptedAnswer::text(500, "Bad gateway") << "500";
    }

    void emailSignInFailures()
    {
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, mentions);
        env.server.on("POST", emailSignInPath, answer);
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithEmail("a@b.in", "pw")), false);
        QString text = auth.errorMessage().value_or(QString());
        QVERIFY2(!text.isEmpty(), "a failure always has a text");
        QVERIFY2(text.contains(mentions), qPrintable(text));
        // Rules out both fixed texts, so these failures report a text of their own.
        for (const char *fixed : {"Login failed", "Invalid email or password"})
            QVERIFY2(text != QLatin1String(fixed), qPrintable(text));
        QVERIFY(!auth.isLoading());
        // Nothing of a failed sign-in stays for the next start's session check.
        QVERIFY(!auth.user());
        // Even a 200 answer whose token or user cannot be read leaves none of the three session
        // entries behind.
        for (const char *entry : {"auth_token", "cached_user", "login_provider"})
            QVERIFY2(!env.read(entry), entry);
    }

    // --- Google sign-in (the platform side of the plugin is tested on its own) ---

    void googleSignInGoesToBackend_data()
    {
        // An access token alone is enough for the backend call. The identity token is sent as it
        // came: empty text stays empty text, and a missing one becomes JSON null.
        QTest::addColumn<QVariant>("idToken");
        QTest::addColumn<QVariant>("accessToken");
        QTest::newRow("both tokens") << QVariant("id-1") << QVariant("at-1");
        QTest::newRow("empty identity token, access token") << QVariant("") << QVariant("at-1");
        QTest::newRow("no identity token, access token") << QVariant() << QVariant("at-1");
    }

    void googleSignInGoesToBackend()
    {
        QFETCH(QVariant, idToken);
        QFETCH(QVariant, accessToken);
        google.idToken = idToken;
        google.accessToken = accessToken;
        env.server.on("POST", googleSignInPath, ScriptedAnswer::json(200, signInAnswer("tok-g")));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithGoogle()), true);
        QCOMPARE(google.calls.first(), QStringLiteral("signOut")); // asks for an account afresh
        QVERIFY(google.calls.contains(QStringLiteral("signIn")));
        Json sent = bodyOf(env.server.requestsTo(googleSignInPath).first());
        QCOMPARE(memberNames(sent), (QStringList{"idToken", "accessToken", "deviceFingerprint", "deviceName",
                                                 "platform", "pushToken"}));
        // A null QVariant maps to a JSON null member, and an empty string maps to empty text.
        QCOMPARE(sent["idToken"].is_null(), idToken.isNull());
        if (!idToken.isNull())
            QCOMPARE(QString::fromStdString(sent["idToken"]), idToken.toString());
        QCOMPARE(QString::fromStdString(sent["accessToken"]), QStringLiteral("at-1"));
        // pushToken is always sent and is null in these tests.
        QVERIFY(sent["pushToken"].is_null());
        QCOMPARE(*env.read("login_provider"), QStringLiteral("google"));
        QCOMPARE(*env.read("auth_token"), QStringLiteral("tok-g"));
        QCOMPARE(auth.user()->id, QStringLiteral("u1"));
        QVERIFY(auth.entitlements());
    }

    // mode is an int column that the test casts back to FakeGoogle::SignIn. The three
    // platform-failure rows get different texts depending on the platform message. The
    // configuration text ends with the app identifier SessionEnv set in Settings. The last form
    // wraps failureCode and the message.
    void googleSignInOutcomes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("failure");     // the platform's message when it fails
        QTest::addColumn<QVariant>("idToken");
        QTest::addColumn<QVariant>("accessToken");
        QTest::addColumn<ScriptedAnswer>("backend");
        QTest::addColumn<QString>("expected");    // "<none>": no error text
        const auto ok = ScriptedAnswer::json(200, signInAnswer());
        const int account = int(FakeGoogle::SignIn::Account);
        const int cancelled = int(FakeGoogle::SignIn::Cancelled);
        const int fails = int(FakeGoogle::SignIn::Fails);
        // A cancelled account chooser returns false with no error text at all.
        QTest::newRow("cancelled") << cancelled << "" << QVariant() << QVariant() << ok << "<none>";
        // An empty identity token together with a missing access token gives this fixed text,
        // unlike the empty-identity row that succeeds because an access token is present.
        QTest::newRow("no tokens at all") << account << "" << QVariant("") << QVariant() << ok
                                          << "Failed to retrieve Google authentication token";
        QTest::newRow("backend refuses without a text")
            << account << "" << QVariant("id") << QVariant("at") << ScriptedAnswer::json(401, Json{{"success", false}})
            << "Google authentication failed";
        QTest::newRow("backend refuses with a message")
            << account << "" << QVariant("id") << QVariant("at")
            << ScriptedAnswer::json(403, Json{{"success", false}, {"message", "Account disabled"}})
            << "Account disabled";
        QTest::newRow("backend 500 with an empty object")
            << account << "" << QVariant("id") << QVariant("at") << ScriptedAnswer::json(500, Json::object())
            << "Google authentication failed";
        QTest::newRow("platform network failure")
            << fails << "The token request failed (network): host unreachable" << QVariant() << QVariant() << ok
            << "Network error connecting to Google. Please check your internet connection.";
        QTest::newRow("platform configuration failure")
            << fails << "ApiException: developer error" << QVariant() << QVariant() << ok
            << "Google Play Services configuration error (ApiException: 10). Android OAuth SHA-1 fingerprint needs "
               "to be registered in Google Cloud Console for com.velcarion.session-tests.";
        QTest::newRow("other platform failure")
            << fails << "No Google client identifier is configured" << QVariant() << QVariant() << ok
            << "Google Sign In error: PlatformException(sign_in_failed, No Google client identifier is configured)";
        // A user member of the wrong type after a successful answer is reported inside the generic
        // Google error text, with the reader's own type message.
        QTest::newRow("user of the wrong type after success")
            << account << "" << QVariant("id") << QVariant("at")
            << ScriptedAnswer::json(200, Json{{"success", true}, {"token", "t"}, {"user", {{"name", false}}}})
            << "Google Sign In error: type error: member \"name\" must be text, but is boolean";
    }

    void googleSignInOutcomes()
    {
        QFETCH(int, mode);
        QFETCH(QString, failure);
        QFETCH(QVariant, idToken);
        QFETCH(QVariant, accessToken);
        QFETCH(ScriptedAnswer, backend);
        QFETCH(QString, expected);
        // The int from the data row is cast back to the fake's mode enum.
        google.signIn = FakeGoogle::SignIn(mode);
        google.failureMessage = failure;
        google.idToken = idToken;
        google.accessToken = accessToken;
        env.server.on("POST", googleSignInPath, backend);
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QCOMPARE(awaitTask(auth.loginWithGoogle()), false);
        QCOMPARE(auth.errorMessage().value_or("<none>"), expected);
        QVERIFY(!auth.isLoading());
        QVERIFY(!auth.user());
        QVERIFY(!env.read("auth_token"));
    }

    // First sets an error text through a failed e-mail sign-in, then checks that a cancelled
    // Google sign-in clears it.
    void signInClearsTheEarlierErrorText()
    {
        env.server.on("POST", emailSignInPath, ScriptedAnswer::json(404, Json{{"success", false}}));
        AuthProvider auth;
        awaitTask(auth.loginWithEmail("a@b.in", "pw"));
        QVERIFY(auth.errorMessage());
        google.signIn = FakeGoogle::SignIn::Cancelled;
        QSignalSpy changed(&auth, &AuthProvider::changed);
        awaitTask(auth.loginWithGoogle());
        QVERIFY(!auth.errorMessage());
        // Two changes, loading on and loading off, and the cleared text goes out with them.
        QCOMPARE(changed.count(), 2);
    }

    // --- entitlements refresh, logout, the 401 callback ---

    void refreshKeepsOldEntitlementsOnFailure_data()
    {
        // Each row fails the refresh differently: refused, offline, a wrong member type or a list
        // body.
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::newRow("refused") << ScriptedAnswer::json(403, Json{{"success", false}, {"error", "no"}});
        QTest::newRow("offline") << ScriptedAnswer::hangUp();
        QTest::newRow("wrong member type")
            << ScriptedAnswer::json(200, Json{{"success", true}, {"validity", {{"daysRemaining", 1.5}}}});
        QTest::newRow("a list") << ScriptedAnswer::jsonText(200, "[]");
    }

    // Runs with no signed-in user. The first refresh succeeds and emits one change; the failing
    // one keeps the 120-day entitlements, emits nothing and sets no error text.
    void refreshKeepsOldEntitlementsOnFailure()
    {
        QFETCH(ScriptedAnswer, answer);
        AuthProvider auth;
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        QSignalSpy changed(&auth, &AuthProvider::changed);
        awaitTask(auth.refreshEntitlements());
        QCOMPARE(changed.count(), 1);
        env.server.on("GET", entitlementsPath, answer);
        awaitTask(auth.refreshEntitlements());
        QCOMPARE(changed.count(), 1); // listeners not told
        QCOMPARE(auth.entitlements()->validity.daysRemaining, 120);
        QVERIFY(!auth.errorMessage());
    }

    // Without an error member the operation reports its fixed text; with one, that text is
    // reported.
    void entitlementsOperationTexts()
    {
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(404, Json{{"success", false}}));
        QCOMPARE(*awaitTask(ApiService::instance().getEntitlements()).error,
                 QStringLiteral("Failed to fetch entitlements"));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(404, Json{{"success", false}, {"error", "x"}}));
        QCOMPARE(*awaitTask(ApiService::instance().getEntitlements()).error, QStringLiteral("x"));
        // The store was emptied in init, so no Authorization header is sent at all.
        QVERIFY(env.server.lastRequest().headers.value("Authorization").isEmpty()); // no token stored
    }

    // app_theme_mode is not a session entry, yet logout removes it as well, along with the session
    // entries.
    void logoutClearsEverything()
    {
        env.server.on("POST", emailSignInPath, ScriptedAnswer::json(200, signInAnswer()));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail("asha@example.in", "pw")));
        env.write("app_theme_mode", "light");
        google.calls.clear();
        awaitTask(auth.logout());
        QVERIFY(!auth.user() && !auth.entitlements());
        QVERIFY(!env.read("auth_token") && !env.read("cached_user") && !env.read("app_theme_mode"));
        // Logout calls the Google channel exactly once, with signOut.
        QCOMPARE(google.calls, QStringList{QStringLiteral("signOut")});
        QCOMPARE(auth.watermarkText(), QStringLiteral("Velcarion Masterclass (test)"));
        QVERIFY(!auth.isEnrolled());
    }

    // With no handler on the Google channel the signOut call cannot succeed, and logout still
    // removes the token.
    void logoutSucceedsWhenGoogleSignOutFails()
    {
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::googleSignIn), nullptr);
        env.write("auth_token", "t");
        AuthProvider auth;
        awaitTask(auth.logout());
        QVERIFY(!env.read("auth_token"));
    }

    // A store that cannot remove the session's entries: logout fails for its caller and the student
    // stays signed in, as the next start would find them; a later logout ends the session.
    void logoutFailsWhenTheStoreKeepsTheSession()
    {
        env.server.on("POST", emailSignInPath, ScriptedAnswer::json(200, signInAnswer()));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail("asha@example.in", "pw")));
        // The secure store's entries go through the preferences channel. Only removal of
        // sec_auth_token is made to fail; every other call is passed to the real handler.
        const QString channel = QString::fromLatin1(channels::preferences);
        const MethodCallHandler real = BinaryMessenger::instance().handler(channel);
        BinaryMessenger::instance().setHandler(channel, [&](const QString &method, const QVariant &arguments,
                                                            const MethodResult &result) {
            if (method == QLatin1String("remove")
                && arguments.toMap().value(QStringLiteral("key")).toString() == QLatin1String("sec_auth_token"))
                result.error(QStringLiteral("write-failed"), QStringLiteral("disk full"));
            else
                real(method, arguments, result);
        });
        QSignalSpy told(&auth, &AuthProvider::changed);
        // The store failure reaches logout's caller as a PlatformException, and the holder neither
        // clears the user nor emits a change.
        QVERIFY_THROWS_EXCEPTION(PlatformException, awaitTask(auth.logout()));
        // The real handler is restored before the store is read, so the checks see its true state.
        BinaryMessenger::instance().setHandler(channel, real);
        QVERIFY(auth.user().has_value());
        QCOMPARE(told.count(), 0);
        QVERIFY(env.read("auth_token").has_value());
        // With the store working again, a second logout ends the session.
        awaitTask(auth.logout());
        QVERIFY(!auth.user() && !env.read("auth_token"));
    }

    // Signed in for real, any 401 answer ends the session, whatever its body; the request still fails.
    void unauthorizedWhileSignedInSignsOut_data()
    {
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::newRow("JSON body") << ScriptedAnswer::json(401, Json{{"success", false}, {"error", "expired"}});
        QTest::newRow("malformed JSON body") << ScriptedAnswer::jsonText(401, "{\"success\":");
        QTest::newRow("empty body") << ScriptedAnswer::jsonText(401, "");
    }

    // A 401 body of any kind, even malformed or empty, signs out a real session. The request
    // itself still reports failure.
    void unauthorizedWhileSignedInSignsOut()
    {
        QFETCH(ScriptedAnswer, answer);
        env.server.on("POST", emailSignInPath, ScriptedAnswer::json(200, signInAnswer()));
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        AuthProvider auth;
        QVERIFY(awaitTask(auth.loginWithEmail("asha@example.in", "pw")));
        QVERIFY(auth.user());
        env.server.on("GET", entitlementsPath, answer);
        QVERIFY(!awaitTask(ApiService::instance().getEntitlements()).success);
        // Waits for both effects, the user cleared and the token removed, since they land as
        // queued work.
        QVERIFY(env.settleUntil([&] { return !auth.user() && !env.read("auth_token"); }));
        QCOMPARE(auth.errorMessage().value_or(QString()), AuthProvider::signedOutText());
        QVERIFY(!auth.entitlements());
        QVERIFY(!env.read("cached_user"));
    }

    // This holder never loaded a user, so a 401 emits nothing, sets no text and leaves the stored
    // token in place.
    void unauthorizedWithoutStudentEndsNothing()
    {
        env.write("auth_token", "t");
        AuthProvider auth;
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(401, Json{{"success", false}}));
        QSignalSpy changed(&auth, &AuthProvider::changed);
        auto answer = awaitTask(ApiService::instance().getEntitlements());
        QVERIFY(!answer.success);
        env.settleUntil([] { return false; }, 100);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!auth.errorMessage());
        QCOMPARE(*env.read("auth_token"), QStringLiteral("t"));
    }

    // The root creates its auth holder only on first request and returns the same pointer
    // afterwards. By then ApiService has a session-expired callback.
    void rootHoldsOneAuthProvider()
    {
        VelcarionApp app(nullptr);
        QVERIFY(!app.hasHolder(VelcarionApp::Slot::Auth));
        AuthProvider *auth = app.authProvider();
        QVERIFY(auth);
        QCOMPARE(app.authProvider(), auth);
        QVERIFY(bool(ApiService::onSessionExpired()));
        // The holder's values are readable as QObject properties; the user property is an invalid
        // QVariant while no user is loaded.
        QCOMPARE(auth->property("watermarkText").toString(), QStringLiteral("Velcarion Masterclass (test)"));
        QVERIFY(!auth->property("user").isValid());
    }

    // The root goes (the window closed) while a sign-in waits for an answer: when the answer comes
    // late, nothing of the gone holder runs: no store write, no entitlements request, no log of a
    // failure; whoever awaits the sign-in learns that it was cancelled.
    void destroyingTheRootMidSignInRunsNothingAfter_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("holdBackend"); // false: the Google account chooser is what is waiting
        QTest::newRow("e-mail, backend answers late") << QStringLiteral("email") << true;
        QTest::newRow("Google, account chooser answers late") << QStringLiteral("google") << false;
        QTest::newRow("Google, backend answers late") << QStringLiteral("google") << true;
    }
    void destroyingTheRootMidSignInRunsNothingAfter()
    {
        QFETCH(QString, provider);
        QFETCH(bool, holdBackend);
        // Only the sign-in path of the chosen provider is held; the entitlements path stays
        // scripted.
        const QString path = provider == QLatin1String("email") ? emailSignInPath : googleSignInPath;
        std::optional<HttpServerResponder> backend;
        // When the backend is held, the responder is kept so the answer can be sent after the root
        // is gone.
        env.server.handle("POST", path, [&](const HttpServerRequest &, HttpServerResponder responder) {
            if (holdBackend)
                backend.emplace(responder);
            else
                responder.respondJson(200, QByteArray::fromStdString(signInAnswer().dump()));
        });
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlementsAnswer()));
        // When the chooser is held, its pending result is kept; every other call returns tokens at
        // once.
        std::optional<MethodResult> chooser;
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::googleSignIn),
            [&](const QString &method, const QVariant &, const MethodResult &result) {
                if (method == QLatin1String("signIn") && !holdBackend)
                    chooser.emplace(result);
                else if (method == QLatin1String("signIn") || method == QLatin1String("getTokens"))
                    result.success(QVariantMap{{QStringLiteral("idToken"), QStringLiteral("id")},
                                               {QStringLiteral("accessToken"), QStringLiteral("access")}});
                else
                    result.success();
            });

        LogCapture log;
        auto *app = new VelcarionApp(nullptr);
        // The holder belongs to the root, and QPointer becomes null when the root's deletion
        // destroys it.
        QPointer<AuthProvider> auth = app->authProvider();
        Task<bool> signIn = provider == QLatin1String("email")
            ? auth->loginWithEmail(QStringLiteral("asha@example.in"), QStringLiteral("pa55-word!"))
            : auth->loginWithGoogle();
        // Waits until the sign-in is actually parked at the held point before the root is deleted.
        QTRY_VERIFY(backend || chooser);
        delete app;
        QVERIFY(!auth);

        // The late answer arrives only after the holder is gone.
        if (backend)
            backend->respondJson(200, QByteArray::fromStdString(signInAnswer().dump()));
        else
            chooser->success(QVariantMap{{QStringLiteral("idToken"), QStringLiteral("id")},
                                         {QStringLiteral("accessToken"), QStringLiteral("access")}});
        // Awaiting the sign-in throws TaskCancelled instead of returning a result.
        bool cancelled = false;
        try {
            awaitTask(std::move(signIn));
        } catch (const TaskCancelled &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        // No entitlements request and no store writes show that none of the holder's later steps
        // ran.
        QCOMPARE(env.server.requestsTo(entitlementsPath).size(), 0);
        QVERIFY(!env.read("login_provider"));
        QVERIFY(!env.read("cached_user"));
        // With the chooser held, the backend sign-in request was never sent.
        if (!holdBackend)
            QCOMPARE(env.server.requestsTo(googleSignInPath).size(), 0);
        // No line tagged [Task] was logged for the cancelled sign-in.
        QVERIFY(!log.all().contains("[Task]"));
    }

private:
    // Built once with the test object, so its Settings override is in place before init first
    // creates the backend client.
    SessionEnv env;
    FakeGoogle google;
};

QTEST_MAIN(AuthProviderTest)
#include "test_auth_provider.moc"
