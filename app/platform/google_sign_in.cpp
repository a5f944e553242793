/*
 * Drives Google sign-in through the googleSignIn method channel. signIn sends "init" with the
 * constructor's scopes and server client id, plus the client id, secret and endpoints read from
 * Settings at call time, then sends "signIn". A missing or null answer means no account. The
 * returned account holds no data: authentication asks the channel for "getTokens" on each call.
 * signOut and cancel only forward their method names.
 */
#include "platform/google_sign_in.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"

#include <QVariantMap>

namespace velcarion {

namespace {

std::optional<QString> optionalText(const QVariant &value)
{
    // A missing or null value becomes nullopt; any other value goes through toString.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

// Builds a new channel object on each call.
MethodChannel channel() { return MethodChannel(channels::googleSignIn); }

} // namespace

Task<GoogleSignInAuthentication> GoogleSignInAccount::authentication() const
{
    // An answer that is not a map converts to an empty map, so both tokens come back as nullopt.
    QVariantMap tokens = (co_await channel().invoke(QString::fromUtf8("getTokens"))).toMap();
    co_return GoogleSignInAuthentication{optionalText(tokens.value(QString::fromUtf8("idToken"))),
                                         optionalText(tokens.value(QString::fromUtf8("accessToken")))};
}

GoogleSignIn::GoogleSignIn(QStringList scopes, QString serverClientId)
    : m_scopes(std::move(scopes)), m_serverClientId(std::move(serverClientId))
{
}

Task<std::optional<GoogleSignInAccount>> GoogleSignIn::signIn()
{
    // The desktop application's client identifier and the endpoints are deployment settings; they
    // travel with the configuration so the native side always signs in with the current ones.
    const SettingsValues &settings = Settings::get();
    QVariantMap configuration;
    configuration.insert(QString::fromUtf8("scopes"), m_scopes);
    configuration.insert(QString::fromUtf8("serverClientId"), m_serverClientId);
    configuration.insert(QString::fromUtf8("clientId"), settings.googleClientId);
    configuration.insert(QString::fromUtf8("authorizationEndpoint"), settings.googleAuthEndpoint);
    configuration.insert(QString::fromUtf8("tokenEndpoint"), settings.googleTokenEndpoint);
    configuration.insert(QString::fromUtf8("clientSecret"), settings.googleClientSecret);
    co_await channel().invoke(QString::fromUtf8("init"), configuration);
    QVariant account = co_await channel().invoke(QString::fromUtf8("signIn"));
    // Only whether an answer came back matters; its content is not read.
    if (!account.isValid() || account.isNull())
        co_return std::nullopt;
    co_return GoogleSignInAccount{};
}

Task<void> GoogleSignIn::signOut() { co_await channel().invoke(QString::fromUtf8("signOut")); }

Task<void> GoogleSignIn::cancel() { co_await channel().invoke(QString::fromUtf8("cancel")); }

} // namespace velcarion
