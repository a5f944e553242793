#pragma once
// The application's side of the Google sign-in channel. The native side runs the sign-in in the
// desktop's browser and answers the account's tokens; a cancelled or abandoned sign-in answers no
// account. Failures of the native side raise (PlatformException / MissingPluginException).

#include "engine/task.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velcarion {

struct GoogleSignInAuthentication {
    std::optional<QString> idToken;
    std::optional<QString> accessToken;
};

class GoogleSignInAccount {
public:
    // The identity token and access token of this account (either may be absent).
    Task<GoogleSignInAuthentication> authentication() const;
};

class GoogleSignIn {
public:
    // scopes: what the sign-in asks for; serverClientId: the backend's client identifier.
    GoogleSignIn(QStringList scopes, QString serverClientId);

    // The interactive sign-in; nothing when the student cancelled or abandoned it.
    Task<std::optional<GoogleSignInAccount>> signIn();
    // Forgets the signed-in account.
    Task<void> signOut();
    // Ends a running interactive sign-in: it gives no account, as when the student cancels.
    Task<void> cancel();

private:
    QStringList m_scopes;
    QString m_serverClientId;
};

} // namespace velcarion
