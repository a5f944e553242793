// Google's sign-in service, stood in for: an authorization page where a person picks the account,
// the authorization-code exchange (with PKCE), user info and revocation.

#include "emulator_replies.h"
#include "platform_emulator.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>

namespace velcarion::emulator {

namespace {

// The account chooser submits to kDecidePath, so both paths share googleAuthorize and only its
// decided flag differs.
const QString kAuthorizePath = QStringLiteral("/google/o/oauth2/v2/auth");
const QString kDecidePath = QStringLiteral("/google/o/oauth2/v2/auth/decide");

// Installed applications receive the code on a loopback address only (RFC 8252, section 7.3).
bool isLoopbackRedirect(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.port() <= 0)
        return false;
    const QString host = url.host();
    // "localhost" is accepted by name. Any other host must parse as an IP literal in the loopback
    // range; a DNS name gives a null QHostAddress and is refused even if it resolves to loopback.
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Errors in the OAuth JSON shape, {"error", "error_description"}, used by the token and user-info
// endpoints.
void replyOAuthError(HttpServerResponder &responder, int status, const char *error, const QString &description)
{
    replyJson(responder, status, Json{{"error", error}, {"error_description", s(description)}});
}

} // namespace

bool PlatformEmulator::handleGoogle(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QString &path = request.path;
    if (!path.startsWith(QLatin1String("/google/")))
        return false;
    // Every path under /google/ is answered here, unknown ones with a 404, so only paths outside
    // /google/ return false.
    if (path == kAuthorizePath && request.method == "GET") {
        googleAuthorize(request, responder, false);
    } else if (path == kDecidePath && request.method == "GET") {
        googleAuthorize(request, responder, true);
    } else if (path == QLatin1String("/google/token") && request.method == "POST") {
        googleToken(request, responder);
    } else if (path == QLatin1String("/google/oauth2/v3/userinfo") && request.method == "GET") {
        const QByteArray header = request.headers.value("Authorization");
        // Only a header starting with "Bearer " is looked up, and mid(7) drops that prefix. Any
        // other header, or an unknown token, gets a 401.
        const auto identity = header.startsWith("Bearer ")
            ? m_state->identityFromAccessToken(QString::fromUtf8(header.mid(7)).trimmed()) : std::nullopt;
        if (!identity) {
            replyOAuthError(responder, 401, "invalid_token", QStringLiteral("Invalid Credentials"));
            return true;
        }
        replyJson(responder, 200, Json{{"sub", (*identity)["sub"]}, {"email", (*identity)["email"]},
                                       {"email_verified", true}, {"name", (*identity)["name"]}});
    } else if (path == QLatin1String("/google/revoke") && request.method == "POST") {
        // Revocation always answers 200 with an empty object, whatever token is sent.
        responder.respond(200, HttpHeaders{{"Content-Type", "application/json"}}, "{}");
    } else {
        replyOAuthError(responder, 404, "not_found", QStringLiteral("Unknown Google endpoint"));
    }
    return true;
}

void PlatformEmulator::googleAuthorize(const HttpServerRequest &request, HttpServerResponder &responder,
                                       bool decided)
{
    // The chooser below is a form sent with GET: its fields come back form-encoded.
    const FormFields form = queryForm(request);
    // A missing field reads as an empty string, because FormFields::value returns an empty string
    // for an absent name.
    auto value = [&](const char *key) { return form.value(QString::fromLatin1(key)); };
    const QString clientId = value("client_id");
    const QUrl redirect(value("redirect_uri"));
    const QString state = value("state");

    // Problems with the client or the redirect are shown here; they must never redirect anywhere.
    QString problem;
    // Until the client and the redirect are known to be good, no error may go back through the
    // redirect. After these checks, protocol errors are sent to the redirect together with the
    // caller's state.
    if (clientId.isEmpty())
        problem = QStringLiteral("The request has no client_id.");
    else if (!m_options.googleClientId.isEmpty() && clientId != m_options.googleClientId)
        problem = QStringLiteral("The OAuth client was not found (client_id does not match).");
    else if (!isLoopbackRedirect(redirect))
        problem = QStringLiteral("redirect_uri must be an http address on the loopback interface with a port.");
    if (!problem.isEmpty()) {
        sitePage(responder, 400, QStringLiteral("Sign in with Google - error"),
                 QStringLiteral("<h2>Error 400: invalid_request</h2><p>%1</p>").arg(html(problem)));
        return;
    }
    // Only the authorization-code flow is offered; any other response_type is sent back as
    // unsupported_response_type.
    if (value("response_type") != QLatin1String("code")) {
        replyRedirect(responder, withQuery(redirect, {{QStringLiteral("error"), QStringLiteral("unsupported_response_type")},
                                                      {QStringLiteral("state"), state}}));
        return;
    }
    const QString challenge = value("code_challenge");
    // An absent method means "plain". A challenge with any method other than S256 or plain is
    // refused, while no challenge at all skips PKCE.
    const QString challengeMethod = value("code_challenge_method").isEmpty() ? QStringLiteral("plain")
                                                                              : value("code_challenge_method");
    if (!challenge.isEmpty() && challengeMethod != QLatin1String("S256") && challengeMethod != QLatin1String("plain")) {
        replyRedirect(responder, withQuery(redirect, {{QStringLiteral("error"), QStringLiteral("invalid_request")},
                                                      {QStringLiteral("state"), state}}));
        return;
    }

    if (decided) {
        // Cancel, or any action other than "continue", sends access_denied to the redirect.
        if (value("action") != QLatin1String("continue")) {
            replyRedirect(responder, withQuery(redirect, {{QStringLiteral("error"), QStringLiteral("access_denied")},
                                                          {QStringLiteral("state"), state}}));
            return;
        }
        const QString email = value("email").trimmed();
        static const QRegularExpression emailPattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
        if (emailPattern.match(email).hasMatch()) {
            QString name = value("name").trimmed();
            if (name.isEmpty())
                name = email.section(QLatin1Char('@'), 0, 0);
            // Everything the token exchange will check is stored with the code: the client, the
            // redirect as a string, the PKCE challenge and method, and the chosen identity.
            const QString code = m_state->issueAuthorizationCode(
                Json{{"clientId", s(clientId)}, {"redirectUri", s(redirect.toString())},
                     {"codeChallenge", s(challenge)}, {"codeChallengeMethod", s(challengeMethod)},
                     {"email", s(email)}, {"name", s(name)}});
            replyRedirect(responder, withQuery(redirect, {{QStringLiteral("state"), state},
                                                          {QStringLiteral("code"), code},
                                                          {QStringLiteral("scope"), QStringLiteral("email openid")}}));
            return;
        }
        // Falls through to the chooser again with a notice.
    }

    // The chooser: every original parameter travels on as a hidden field.
    QString hidden;
    // email, name and action are left out because the form already supplies them as visible fields
    // and buttons. Hidden fields come first in the form, so a hidden copy would come first in the
    // query, and FormFields::value would return it instead of what was typed.
    for (const auto &[key, raw] : form.items())
        if (key != QLatin1String("email") && key != QLatin1String("name") && key != QLatin1String("action"))
            hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(html(key), html(raw));
    // On the first visit the e-mail field holds the demo account's address; after a rejected entry
    // it keeps what was typed. The name field shows the demo name whenever the address is the demo
    // one.
    QString email = value("email");
    if (email.isEmpty())
        email = m_options.demoEmail;
    const QString notice = decided ? QStringLiteral("<p class=\"bad\">Enter a valid e-mail address.</p>") : QString();
    sitePage(responder, 200, QStringLiteral("Sign in with Google"),
             QStringLiteral(
                 "<h2>Sign in with Google</h2><p>to continue to <b>Velcarion Masterclass</b></p>%1"
                 "<form method=\"get\" action=\"%2\">%3"
                 "<label>Google account e-mail<br><input name=\"email\" id=\"email\" value=\"%4\" size=\"36\"></label>"
                 "<br><label>Name<br><input name=\"name\" id=\"name\" value=\"%5\" size=\"36\"></label>"
                 "<p class=\"small\">Any address works here: the demo account's address signs in to it; "
                 "another address makes a new account without course access.</p>"
                 "<button name=\"action\" value=\"continue\" id=\"continue\">Continue</button> "
                 "<button name=\"action\" value=\"cancel\" id=\"cancel\" class=\"secondary\">Cancel</button>"
                 "</form>")
                 .arg(notice, kDecidePath, hidden, html(email),
                      html(email == m_options.demoEmail ? m_options.demoName : value("name"))));
}

void PlatformEmulator::googleToken(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const FormFields form = parseForm(request.body);
    const QString grantType = form.value(QStringLiteral("grant_type"));
    // Checks run in this order: grant type, code, client id, redirect and then the PKCE verifier.
    // The first failure sends the answer.
    if (grantType != QLatin1String("authorization_code")) {
        replyOAuthError(responder, 400, "unsupported_grant_type", QStringLiteral("Only authorization_code is supported"));
        return;
    }
    const auto grant = m_state->redeemAuthorizationCode(form.value(QStringLiteral("code")));
    if (!grant) {
        replyOAuthError(responder, 400, "invalid_grant", QStringLiteral("Malformed auth code."));
        return;
    }
    const QString clientId = form.value(QStringLiteral("client_id"));
    // The client id and the redirect address must match, character for character, those stored
    // when the code was issued.
    if (clientId != textOf(*grant, "clientId")) {
        replyOAuthError(responder, 401, "invalid_client", QStringLiteral("The OAuth client was not found."));
        return;
    }
    if (form.value(QStringLiteral("redirect_uri")) != textOf(*grant, "redirectUri")) {
        replyOAuthError(responder, 400, "redirect_uri_mismatch", QStringLiteral("Bad Request"));
        return;
    }
    const QString challenge = textOf(*grant, "codeChallenge");
    if (!challenge.isEmpty()) {
        const QByteArray verifier = form.value(QStringLiteral("code_verifier")).toLatin1();
        // For S256, the verifier's SHA-256 is base64url-encoded without '=' padding and compared
        // with the stored challenge. For plain, the verifier itself must equal the challenge. An
        // empty verifier always fails.
        const QByteArray computed = textOf(*grant, "codeChallengeMethod") == QLatin1String("S256")
            ? QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            : verifier;
        if (verifier.isEmpty() || computed != challenge.toLatin1()) {
            replyOAuthError(responder, 400, "invalid_grant", QStringLiteral("Invalid code verifier."));
            return;
        }
    }
    // Tokens are issued for the identity chosen on the authorization page, under the requesting
    // client id.
    replyJson(responder, 200,
              m_state->issueGoogleTokens(textOf(*grant, "email"), textOf(*grant, "name"), clientId));
}

} // namespace velcarion::emulator
