#include "providers/auth_provider.h"

#include "core/logging.h"
#include "core/settings.h"
#include "models/record_json.h"
#include "services/api_service.h"
#include "services/device_service.h"
#include "services/payment_confirmations.h"
#include "services/secure_storage_service.h"

#include <QDebug>
#include <QPointer>

namespace velcarion {

namespace {

const QString authTokenEntry = QString::fromUtf8("auth_token");
const QString cachedUserEntry = QString::fromUtf8("cached_user");
const QString cachedEntitlementsEntry = QString::fromUtf8("cached_entitlements");
const QString loginProviderEntry = QString::fromUtf8("login_provider");

// A cached record, or nothing when the entry is absent or cannot be read back.
template <typename Record>
std::optional<Record> decodeCached(const std::optional<QString> &text, const char *what)
{
    if (!text)
        return std::nullopt;
    try {
        return Record::fromJson(Json::parse(text->toStdString()));
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote() << "[AuthProvider] Ignoring unreadable cached" << what << "-" << e.what();
        return std::nullopt;
    }
}

QString googleErrorText(const QString &failure)
{
    if (failure.contains(QString::fromUtf8("10")) || failure.contains(QString::fromUtf8("ApiException")))
        return QString::fromUtf8("Google Play Services configuration error (ApiException: 10). Android OAuth SHA-1 "
                              "fingerprint needs to be registered in Google Cloud Console for ")
               + Settings::get().appIdentifier + QString::fromUtf8(".");
    if (failure.contains(QString::fromUtf8("network")) || failure.contains(QString::fromUtf8("7")))
        return QString::fromUtf8("Network error connecting to Google. Please check your internet connection.");
    return QString::fromUtf8("Google Sign In error: ") + failure;
}

} // namespace

AuthProvider::AuthProvider(QObject *parent)
    : QObject(parent), m_api(ApiService::instance()),
      m_googleSignIn({QString::fromUtf8("email")}, Settings::get().googleServerClientId)
{
    QPointer<AuthProvider> self(this);
    ApiService::onSessionExpired() = [self] {
        if (self)
            self->sessionExpired();
    };
}

AuthProvider::~AuthProvider() = default;

QString AuthProvider::signedOutText()
{
    return QString::fromUtf8("Your session has expired and you have been signed out. Please sign in again.");
}

void AuthProvider::sessionExpired()
{
    if (!m_user)
        return; // no student yet (the check at start): a cached session goes on until the next 401
    m_errorMessage = signedOutText();
    // Not awaited: it runs beside the request that got the 401.
    detach(this, expiredLogout());
}

Task<void> AuthProvider::expiredLogout()
{
    try {
        co_await logout();
    } catch (const std::exception &e) {
        qCWarning(lcSession).noquote() << "[AuthProvider] Signing out after an expired session failed:" << e.what();
    }
}

QString AuthProvider::watermarkText() const
{
    if (m_user && !m_user->email.isEmpty())
        return m_user->email;
    return Settings::get().watermarkFallbackText;
}

QVariant AuthProvider::userValue() const { return m_user ? QVariant::fromValue(*m_user) : QVariant(); }

QVariant AuthProvider::entitlementsValue() const
{
    return m_entitlements ? QVariant::fromValue(*m_entitlements) : QVariant();
}

QVariantMap AuthProvider::deviceInfoMap() const
{
    QVariantMap map;
    for (auto it = m_deviceInfo.begin(); it != m_deviceInfo.end(); ++it)
        map.insert(QString::fromStdString(it.key()),
                   it->is_string() ? QVariant(QString::fromStdString(it->get<std::string>())) : QVariant());
    return map;
}

Task<bool> AuthProvider::checkAuthSession()
{
    // The root (and this holder with it) may go while the check waits: every await resumes only
    // while this holder lives.
    m_isLoading = true;
    tell();

    std::optional<QString> token, cachedUser, cachedEntitlements;
    Json deviceInfo;
    try {
        deviceInfo = co_await whileAlive(this, DeviceService::getDeviceInfo());
        token = co_await whileAlive(this, SecureStorageService::read(authTokenEntry));
        cachedUser = co_await whileAlive(this, SecureStorageService::read(cachedUserEntry));
        cachedEntitlements = co_await whileAlive(this, SecureStorageService::read(cachedEntitlementsEntry));
        co_await whileAlive(this, SecureStorageService::read(loginProviderEntry));
    } catch (...) {
        // The device query or the store failed: the caller learns of it, the holder is not left loading.
        m_isLoading = false;
        tell();
        throw;
    }
    m_deviceInfo = std::move(deviceInfo);

    if (token && !token->isEmpty()) {
        try {
            ApiResponse<EntitlementsModel> answer = co_await whileAlive(this, m_api.getEntitlements());
            if (answer.success && answer.data) {
                m_entitlements = *answer.data;
                co_await whileAlive(this, SecureStorageService::write(
                                              cachedEntitlementsEntry,
                                              QString::fromStdString(answer.data->toCachedJson().dump())));
                if (auto user = decodeCached<UserModel>(cachedUser, "user"))
                    m_user = std::move(user);
                m_isLoading = false;
                tell();
                co_return true;
            }
        } catch (const std::exception &e) {
            qCDebug(lcSession).noquote() << "[AuthProvider] Session check failed:" << e.what();
        }

        // The backend could not confirm the session (no connection, a server error, a refused token):
        // go on from the cached records.
        if (auto user = decodeCached<UserModel>(cachedUser, "user")) {
            m_user = std::move(user);
            if (auto entitlements = decodeCached<EntitlementsModel>(cachedEntitlements, "entitlements"))
                m_entitlements = std::move(entitlements);
            qCDebug(lcSession).noquote() << "[AuthProvider] Server not reachable, continuing the session from the cached records for"
                               << m_user->name;
            m_isLoading = false;
            tell();
            co_return true;
        }
    }

    m_isLoading = false;
    tell();
    co_return false;
}

Task<void> AuthProvider::completeSignIn(const Json &data, QString provider)
{
    co_await whileAlive(this, SecureStorageService::write(loginProviderEntry, provider));
    auto userMember = data.find("user");
    if (userMember == data.end() || !userMember->is_object())
        throw RecordTypeError("type error: the sign-in answer's \"user\" must be an object");
    m_user = UserModel::fromJson(*userMember);
    co_await whileAlive(this, SecureStorageService::write(cachedUserEntry, QString::fromStdString(m_user->toJson().dump())));
    co_await whileAlive(this, refreshEntitlements());
}

Task<void> AuthProvider::forgetFailedSignIn()
{
    // The answer's token was stored before the rest of the answer was read: a failed sign-in must not
    // leave a session that the next start would open. The removals touch no member: they go on when
    // this holder is gone.
    m_user.reset();
    for (const QString &entry : {authTokenEntry, loginProviderEntry, cachedUserEntry}) {
        try {
            co_await SecureStorageService::remove(entry);
        } catch (const std::exception &e) {
            qCWarning(lcSession).noquote() << "[AuthProvider] Could not remove" << entry << "after a failed sign-in:" << e.what();
        }
    }
}

Task<bool> AuthProvider::loginWithEmail(QString email, QString password)
{
    // The window may close, and this holder go, while the sign-in waits: every await resumes only
    // while this holder lives.
    m_isLoading = true;
    m_errorMessage.reset();
    tell();

    bool answered = false; // the backend accepted the sign-in and its token is stored
    try {
        m_deviceInfo = co_await whileAlive(this, DeviceService::getDeviceInfo());
        ApiResponse<Json> answer = co_await whileAlive(this, m_api.loginWithEmail(m_deviceInfo, email, password));
        if (answer.success && answer.data) {
            answered = true;
            co_await whileAlive(this, completeSignIn(*answer.data, QString::fromUtf8("email")));
            m_isLoading = false;
            tell();
            co_return true;
        }
        m_isLoading = false;
        m_errorMessage = answer.error.value_or(QString());
        tell();
        co_return false;
    } catch (...) {
        m_errorMessage = errorText(std::current_exception());
    }
    if (answered)
        co_await whileAlive(this, forgetFailedSignIn());
    m_isLoading = false;
    tell();
    co_return false;
}

Task<bool> AuthProvider::loginWithGoogle()
{
    m_isLoading = true;
    m_errorMessage.reset();
    tell();

    // Every sign-in asks for an account afresh.
    try {
        co_await whileAlive(this, m_googleSignIn.signOut());
    } catch (...) {
    }

    bool answered = false;
    try {
        std::optional<GoogleSignInAccount> account = co_await whileAlive(this, m_googleSignIn.signIn());
        if (!account) {
            m_isLoading = false;
            tell();
            co_return false;
        }
        GoogleSignInAuthentication auth = co_await whileAlive(this, account->authentication());
        bool noIdToken = !auth.idToken || auth.idToken->isEmpty();
        bool noAccessToken = !auth.accessToken || auth.accessToken->isEmpty();
        if (noIdToken && noAccessToken) {
            m_errorMessage = QString::fromUtf8("Failed to retrieve Google authentication token");
            m_isLoading = false;
            tell();
            co_return false;
        }
        m_deviceInfo = co_await whileAlive(this, DeviceService::getDeviceInfo());
        ApiResponse<Json> answer =
            co_await whileAlive(this, m_api.loginWithGoogle(auth.idToken, auth.accessToken, m_deviceInfo));
        if (answer.success && answer.data) {
            answered = true;
            co_await whileAlive(this, completeSignIn(*answer.data, QString::fromUtf8("google")));
            m_isLoading = false;
            tell();
            co_return true;
        }
        m_errorMessage = answer.error.value_or(QString());
        m_isLoading = false;
        tell();
        co_return false;
    } catch (...) {
        QString failure = errorText(std::current_exception());
        qCDebug(lcSession).noquote() << "[AuthProvider] Google Sign In error:" << failure;
        m_errorMessage = googleErrorText(failure);
    }
    if (answered)
        co_await whileAlive(this, forgetFailedSignIn());
    m_isLoading = false;
    tell();
    co_return false;
}

void AuthProvider::cancelGoogleSignIn() { detach(this, m_googleSignIn.cancel()); }

Task<void> AuthProvider::refreshEntitlements()
{
    // Home, the sign-in and the access prompts may ask together: one refresh in flight serves them all.
    return m_entitlementsRefresh.run([this] { return runEntitlementsRefresh(); });
}

Task<void> AuthProvider::runEntitlementsRefresh()
{
    // Screens start this without awaiting it; the holder may be gone when the answer comes.
    QPointer<AuthProvider> alive(this);
    try {
        ApiResponse<EntitlementsModel> answer = co_await m_api.getEntitlements();
        if (!alive)
            co_return;
        if (answer.success && answer.data) {
            m_entitlements = *answer.data;
            tell();
        }
    } catch (const std::exception &e) {
        qCDebug(lcSession).noquote() << "[AuthProvider] refreshEntitlements error:" << e.what();
    }
}

Task<void> AuthProvider::logout()
{
    // Up to the cleared store nothing of this holder is touched: a logout goes on clearing the store
    // when the holder goes meanwhile.
    try {
        co_await m_googleSignIn.signOut();
    } catch (...) {
    }
    // A store that could not be cleared keeps the session on disk: the caller learns of it and the
    // student stays signed in, as the next start would find them.
    // The captured payments that wait for the backend, and the checkouts that may still send one,
    // stay: they are the student's money, not the session's.
    co_await whileAlive(this, SecureStorageService::clearAllBut({PaymentConfirmations::savedEntry,
                                                                 CheckoutComponent::savedEntry}));
    m_user.reset();
    m_entitlements.reset();
    tell();
    emit signedOut();
}

void AuthProvider::tell()
{
    if (m_user != m_told.user) {
        m_told.user = m_user;
        emit userChanged();
    }
    if (m_entitlements != m_told.entitlements) {
        m_told.entitlements = m_entitlements;
        emit entitlementsChanged();
    }
    if (m_deviceInfo != m_told.deviceInfo) {
        m_told.deviceInfo = m_deviceInfo;
        emit deviceInfoChanged();
    }
    if (m_isLoading != m_told.isLoading) {
        m_told.isLoading = m_isLoading;
        emit isLoadingChanged();
    }
    if (m_errorMessage != m_told.errorMessage) {
        m_told.errorMessage = m_errorMessage;
        emit errorMessageChanged();
    }
    emit changed();
}

} // namespace velcarion
