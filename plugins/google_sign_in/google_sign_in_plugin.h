#pragma once
// Native side of the Google sign-in channel, for a desktop without a system sign-in service: the
// OAuth 2.0 authorization-code flow for installed applications with PKCE (S256) and a loopback
// redirect on 127.0.0.1 (RFC 8252).
//
// Methods:
//   "init"      {scopes, serverClientId, clientId, authorizationEndpoint, tokenEndpoint} -> null
//   "signIn"    -> {"idToken", "accessToken"}, or null when the student cancelled or left the flow
//   "getTokens" -> {"idToken", "accessToken"} of the signed-in account
//   "signOut"   -> null; forgets the account
//   "cancel"    -> null; a running "signIn" answers null, as when the student cancels in the browser
//
// The authorization address opens in the browser through the URL-opening channel; the browser comes
// back to the loopback listener with the code, which is exchanged at the token endpoint.

#include <QObject>

namespace velcarion {

class PluginRegistrar;

class GoogleSignInPlugin {
public:
    static constexpr const char *className = "GoogleSignInPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);

    // How long a started sign-in waits for the browser to come back before it counts as abandoned.
    static constexpr int defaultFlowTimeoutMs = 5 * 60 * 1000;
    // Test seam: a shorter wait; 0 restores the default.
    static void setFlowTimeoutForTesting(int ms);
};

} // namespace velcarion
