/*
 * Exposes the Account tab's profile and validity data, read fresh from AuthProvider on every
 * property read. setAuthProvider rewires the provider's user and entitlements signals to
 * sessionChanged, so every profile and validity property re-evaluates together. With no provider
 * or no user, the getters fall back to placeholders or empty values. The link subtitles and the
 * version line come from Settings and InAppUpdateService and do not change. The actions open
 * pages, push routes, or detach coroutines owned by this object, so they stop when the tab is
 * destroyed.
 */
#include "screens/main_navigation/account/devices_screen_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "screens/main_navigation/user_initial.h"
#include "screens/shared/open_in_browser.h"
#include "services/in_app_update_service.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

namespace {
// The platform's origin without its scheme, as the link subtitles show it.
QString platformHost()
{
    // The host is everything after the first "://". An origin without a scheme is returned whole.
    QString origin = Settings::get().platformBaseUrl;
    const qsizetype schemeEnd = origin.indexOf(QLatin1String("://"));
    return schemeEnd >= 0 ? origin.mid(schemeEnd + 3) : origin;
}
} // namespace

DevicesScreenState::DevicesScreenState(QObject *parent) : QObject(parent) {}

DevicesScreenState::~DevicesScreenState() = default;

void DevicesScreenState::setAuthProvider(AuthProvider *auth)
{
    if (m_auth == auth)
        return;
    // The old provider's connections are dropped first, so a replaced provider no longer drives
    // sessionChanged. Disconnecting a default-constructed connection just returns false.
    disconnect(m_userConnection);
    disconnect(m_entitlementsConnection);
    m_auth = auth;
    if (m_auth) {
        m_userConnection = connect(m_auth, &AuthProvider::userChanged, this, &DevicesScreenState::sessionChanged);
        m_entitlementsConnection =
            connect(m_auth, &AuthProvider::entitlementsChanged, this, &DevicesScreenState::sessionChanged);
    }
    // Both signals fire because the input itself changed and every session-derived property may
    // now read differently.
    emit inputsChanged();
    emit sessionChanged();
}

QString DevicesScreenState::initial() const
{
    // Without a provider, an empty optional is passed along with the "S" fallback.
    return userInitial(m_auth ? m_auth->user() : std::optional<UserModel>(), QStringLiteral("S"));
}

QUrl DevicesScreenState::pictureUrl() const
{
    // An empty URL tells the view to show the initial instead.
    if (!m_auth || !m_auth->user() || m_auth->user()->imageText().isEmpty())
        return {};
    // Only web pictures: a file or other scheme from the backend is not loaded.
    const QUrl url(m_auth->user()->imageText(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Strict parsing plus the host and scheme checks turn away relative, host-less and non-web
    // values.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

QString DevicesScreenState::nameLine() const
{
    // A signed-out or user-less session shows the placeholder name.
    return m_auth && m_auth->user() ? m_auth->user()->name : QStringLiteral("Velcarion Student");
}

QString DevicesScreenState::emailLine() const { return m_auth && m_auth->user() ? m_auth->user()->email : QString(); }

bool DevicesScreenState::hasMobile() const { return m_auth && m_auth->user() && m_auth->user()->mobile.has_value(); }

// The mobile is dereferenced only after hasMobile has found it present.
QString DevicesScreenState::mobileLine() const { return hasMobile() ? *m_auth->user()->mobile : QString(); }

bool DevicesScreenState::courseAccessActive() const
{
    return m_auth && m_auth->entitlements() && m_auth->entitlements()->hasCourseAccess;
}

bool DevicesScreenState::offlineUnlocked() const
{
    return m_auth && m_auth->entitlements() && m_auth->entitlements()->hasOfflineDrmAccess;
}

bool DevicesScreenState::hasExpiryRow() const { return m_auth && m_auth->entitlements(); }

QString DevicesScreenState::expiryText() const
{
    if (!hasExpiryRow())
        return {};
    const ValidityInfo &validity = m_auth->entitlements()->validity;
    // A stated expiry date wins. Otherwise the count is shown, so 12 days gives "12 days
    // remaining".
    if (!validity.expiryDate.isEmpty())
        return validity.expiryDate;
    return QString::number(validity.daysRemaining) + QStringLiteral(" days remaining");
}

QString DevicesScreenState::supportSubtitle()
{
    return QStringLiteral("Open support desk on ") + platformHost() + QStringLiteral("/support");
}

QString DevicesScreenState::updatesSubtitle()
{
    return QStringLiteral("Official updates from ") + platformHost() + QStringLiteral("/downloads");
}

QString DevicesScreenState::versionText()
{
    // The first arg fills %1 with the version and the second fills %2 with the build.
    return QStringLiteral("v%1 (Build %2)").arg(InAppUpdateService::currentVersion()).arg(InAppUpdateService::currentBuild);
}

void DevicesScreenState::toggleTheme()
{
    if (m_theme)
        m_theme->toggle();
}

void DevicesScreenState::openDownloadedLectures() { m_navigator->push(routes::downloadedLectures); }

void DevicesScreenState::checkForUpdates()
{
    // Unlike the login screen's check, this one passes this screen and true. The run is still
    // detached under UpdateNotices.
    detach(UpdateNotices::instance(), InAppUpdateService::checkForInAppUpdate(this, true));
}

Task<void> DevicesScreenState::openSupportPage()
{
    co_await openInBrowser(this, Settings::get().platformBaseUrl + QStringLiteral("/support"),
                           QStringLiteral("[DevicesScreen] Error opening support link: "));
}

Task<void> DevicesScreenState::openDeletionPage()
{
    co_await openInBrowser(this, Settings::get().platformBaseUrl + QStringLiteral("/delete-my-account"),
                           QStringLiteral("Error launching support URL: "));
}

Task<void> DevicesScreenState::signOutOfAccount()
{
    try {
        // whileAlive ties the await to this object. Any exception from the logout lands in the
        // catch below.
        co_await whileAlive(this, m_auth->logout());
    } catch (const std::exception &e) {
        // The session is still on this computer: say so and stay signed in.
        qCWarning(lcScreens).noquote() << "[DevicesScreen] Sign out failed: " + QString::fromUtf8(e.what());
        // The failure text says the session remains, and the tab stays as it is.
        ShellOverlay::instance()->showSnackBar(signOutFailedText, ShellOverlay::failureColor());
        co_return;
    }
    // The session has ended: the root takes the student to the sign-in screen.
}

} // namespace velcarion
