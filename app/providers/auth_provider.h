#pragma once
// The student's session: the session check at start with its cached fallback, e-mail and Google
// sign-in, the entitlements refresh, logout, and the account overlay's text. A 401 from the backend
// while a student is signed in ends the session.

#include "core/in_flight.h"
#include "core/json.h"
#include "engine/task.h"
#include "models/entitlements_model.h"
#include "models/user_model.h"
#include "platform/google_sign_in.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class ApiService;

class AuthProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    // A UserModel, or null when no student is signed in.
    Q_PROPERTY(QVariant user READ userValue NOTIFY userChanged FINAL)
    // An EntitlementsModel, or null.
    Q_PROPERTY(QVariant entitlements READ entitlementsValue NOTIFY entitlementsChanged FINAL)
    Q_PROPERTY(QVariantMap deviceInfo READ deviceInfoMap NOTIFY deviceInfoChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    // "" when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString watermarkText READ watermarkText NOTIFY userChanged FINAL)
    // The screens' enrolment test: entitlements with course access or offline access.
    Q_PROPERTY(bool isEnrolled READ isEnrolled NOTIFY entitlementsChanged FINAL)

public:
    // Installs this holder's callback in the backend client's session-expired slot.
    explicit AuthProvider(QObject *parent = nullptr);
    ~AuthProvider() override;

    const std::optional<UserModel> &user() const { return m_user; }
    const std::optional<EntitlementsModel> &entitlements() const { return m_entitlements; }
    const Json &deviceInfo() const { return m_deviceInfo; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    // The signed-in student's e-mail, or the fallback text when there is none.
    QString watermarkText() const;
    bool isEnrolled() const { return m_entitlements && m_entitlements->isEnrolled(); }

    // True when a stored session is good: confirmed by the backend, or continued from the cached
    // records when the backend cannot confirm it.
    Task<bool> checkAuthSession();
    Task<bool> loginWithEmail(QString email, QString password);
    // False without an error text when the student cancels.
    Task<bool> loginWithGoogle();
    // Ends a Google sign-in that waits for the browser as a cancelled chooser does.
    Q_INVOKABLE void cancelGoogleSignIn();
    // A call while a refresh is in flight awaits that refresh.
    Task<void> refreshEntitlements();
    // Raises when the encrypted entries could not be removed; the student then stays signed in.
    Task<void> logout();

    // The text set when a 401 ends the session.
    static QString signedOutText();

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    void userChanged();
    void entitlementsChanged();
    void deviceInfoChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    // Every completed logout, whether or not a user was set.
    void signedOut();

private:
    // Tells the listeners: the signal of each property that changed since the last time, then changed().
    void tell();

    QVariant userValue() const;
    QVariant entitlementsValue() const;
    QVariantMap deviceInfoMap() const;

    void sessionExpired();
    Task<void> expiredLogout();
    Task<void> runEntitlementsRefresh();
    // The common end of both sign-ins after a successful answer.
    Task<void> completeSignIn(const Json &data, QString provider);
    // After a sign-in whose answer was accepted failed: no user, and no stored token.
    Task<void> forgetFailedSignIn();

    std::optional<UserModel> m_user;
    std::optional<EntitlementsModel> m_entitlements;
    Json m_deviceInfo = Json::object();
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    // What the listeners were last told.
    struct Told {
        std::optional<UserModel> user;
        std::optional<EntitlementsModel> entitlements;
        Json deviceInfo = Json::object();
        bool isLoading = false;
        std::optional<QString> errorMessage;
    } m_told;

    ApiService &m_api;
    GoogleSignIn m_googleSignIn;
    InFlight<> m_entitlementsRefresh;
};

} // namespace velcarion
