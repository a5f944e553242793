/*
 * Drives the Home tab: the student's texts come from the auth provider, and the lecture to
 * continue with comes from the curriculum plus two stored preference entries. componentComplete
 * reads the stored module key and lecture id. afterFirstFrame refreshes the entitlements, reloads
 * the curriculum and starts the update check. Each read of the entries, and each curriculum
 * change, calls updateChoice, which recomputes m_choice with chooseLecture and emits
 * continueChanged. continueLecture pushes the lecture page, and watchForReturn reads the entries
 * again once the navigator's depth falls back. refresh runs both loads together behind
 * m_refreshing.
 */
#include "screens/main_navigation/home/dashboard_screen_state.h"

#include "core/settings.h"
#include "core/uri_component.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "platform/preferences_store.h"
#include "platform/url_launcher.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "screens/main_navigation/user_initial.h"
#include "services/in_app_update_service.h"

#include <QDebug>
#include <QVariantMap>

namespace velcarion {

namespace {
// Preference keys holding the last opened module key and lecture id; loadLastPlayed reads both.
const QString lastModuleEntry = QStringLiteral("last_played_module_key");
const QString lastVideoEntry = QStringLiteral("last_played_video_id");
// Appended to the platform base URL by checkoutAddress, before the query.
const QString checkoutPath =
    QStringLiteral("/checkout/buy-velcarion-program-the-full-equity-trading-video-series");
} // namespace

DashboardScreenState::DashboardScreenState(QObject *parent) : CurriculumScreenState(parent) {}

DashboardScreenState::~DashboardScreenState() = default;

QString DashboardScreenState::displayName() const
{
    const auto *auth = authProvider();
    // Without an auth provider or a signed-in user the name is "Student", which matches the "S"
    // fallback of initial().
    return auth && auth->user() ? auth->user()->name : QStringLiteral("Student");
}

QString DashboardScreenState::initial() const
{
    const auto *auth = authProvider();
    // Without a student the display name is "Student": its initial is the fallback too.
    return userInitial(auth ? auth->user() : std::nullopt, QStringLiteral("S"));
}

QString DashboardScreenState::email() const
{
    const auto *auth = authProvider();
    // Empty, not a placeholder, when nobody is signed in.
    return auth && auth->user() ? auth->user()->email : QString();
}

QString DashboardScreenState::validityText() const
{
    // The entitlements are dereferenced below without a check, so enrolled() must imply an auth
    // provider with entitlements.
    if (!enrolled())
        return {};
    const ValidityInfo &validity = authProvider()->entitlements()->validity;
    if (validity.isLifetime)
        return QStringLiteral("✓ Lifetime Masterclass Member");
    // For example, daysRemaining 30 gives "30 days access remaining"; a non-lifetime validity is
    // always shown as a day count.
    return QString::number(validity.daysRemaining) + QStringLiteral(" days access remaining");
}

DashboardScreenState::Continue DashboardScreenState::continueState() const
{
    const CurriculumProvider *curriculum = curriculumProvider();
    // The cases are checked in order. No provider gives NoCurriculum and a loading provider gives
    // Loading. A loaded but empty curriculum gives NoCurriculum. A chosen lecture gives Lecture;
    // otherwise (the first module has no lectures) the result is Nothing.
    if (!curriculum || curriculum->isLoading())
        return curriculum ? Continue::Loading : Continue::NoCurriculum;
    if (curriculum->modules().isEmpty())
        return Continue::NoCurriculum;
    return m_choice.video ? Continue::Lecture : Continue::Nothing;
}

// The wording follows whether a lecture id is stored, not whether it was found.
QString DashboardScreenState::continueChip() const
{
    return m_lastVideoId ? QStringLiteral("LAST WATCHED LECTURE") : QStringLiteral("NEXT UP");
}

QString DashboardScreenState::continueButton() const
{
    return m_lastVideoId ? QStringLiteral("Resume Video") : QStringLiteral("Start Lecture");
}

DashboardScreenState::Choice DashboardScreenState::chooseLecture(const QList<ModuleItem> &modules,
                                                                 const std::optional<QString> &moduleKey,
                                                                 const std::optional<QString> &videoId)
{
    // Both stored values are needed. A stored lecture id without a module key, or with a key no
    // module has, falls through to the first lecture. Ids are compared only inside modules whose
    // key matches.
    if (moduleKey && videoId) {
        for (const ModuleItem &module : modules) {
            if (module.key != *moduleKey)
                continue;
            for (const VideoItem &video : module.videos) {
                if (video.id == *videoId)
                    return Choice{video, module};
            }
        }
    }
    // An empty list yields no lecture and a default module with an empty title. A first module
    // without lectures yields that module but no video, which continueState reports as Nothing.
    if (modules.isEmpty())
        return {};
    const ModuleItem &first = modules.first();
    if (first.videos.isEmpty())
        return Choice{std::nullopt, first};
    return Choice{first.videos.first(), first};
}

void DashboardScreenState::updateChoice()
{
    const CurriculumProvider *curriculum = curriculumProvider();
    // While the curriculum loads, m_choice is cleared, so both continue titles read empty;
    // continueChanged is emitted either way.
    m_choice = curriculum && !curriculum->isLoading()
        ? chooseLecture(curriculum->modules(), m_lastModuleKey, m_lastVideoId)
        : Choice{};
    emit continueChanged();
}

void DashboardScreenState::componentComplete()
{
    // Not awaited: the base's componentComplete runs before the entries are read, and the choice
    // updates when the read ends.
    detach(this, loadLastPlayed());
    CourseScreenState::componentComplete();
}

void DashboardScreenState::afterFirstFrame()
{
    // Neither refresh is awaited; a later curriculumChanged calls updateChoice with the new
    // modules.
    if (AuthProvider *auth = authProvider())
        detach(auth, auth->refreshEntitlements());
    reloadCurriculum();
    detach(UpdateNotices::instance(), InAppUpdateService::checkForInAppUpdate());
}

Task<void> DashboardScreenState::loadLastPlayed()
{
    std::optional<QString> moduleKey;
    std::optional<QString> videoId;
    try {
        // The reads run one after the other. If the first succeeds and the second throws,
        // moduleKey keeps its value and videoId stays empty, so chooseLecture falls back to the
        // first lecture.
        moduleKey = co_await whileAlive(this, PreferencesStore::getString(lastModuleEntry));
        videoId = co_await whileAlive(this, PreferencesStore::getString(lastVideoEntry));
    } catch (const std::exception &e) {
        // An unreadable store offers the first lecture.
        qDebug().noquote() << "[DashboardScreen] Could not read the last lecture played:" << e.what();
    }
    // Assigned even after a failed read, so values from an earlier read are replaced rather than
    // kept.
    m_lastModuleKey = moduleKey;
    m_lastVideoId = videoId;
    updateChoice();
}

void DashboardScreenState::continueLecture()
{
    // With no lecture to offer, or no navigator, nothing is pushed and no return watch is set.
    if (!m_choice.video || !navigator())
        return;
    // Must run before the push so the depth recorded is the one under the lecture page. For
    // example, depth 1 is recorded, the push makes it 2, and popping back to 1 triggers the
    // re-read.
    watchForReturn();
    navigator()->push(routes::lecture, routes::lectureArguments(*m_choice.video, m_choice.module));
}

// When the lecture page pushed from here is popped, the card offers the lecture last opened.
void DashboardScreenState::watchForReturn()
{
    Navigator *nav = navigator();
    // A second call while already watching only updates the recorded depth, so a single connection
    // is kept.
    const bool watching = m_returnDepth > 0;
    m_returnDepth = nav->depth();
    if (watching)
        return;
    connect(nav, &Navigator::depthChanged, this, [this, nav] {
        // A depth above the recorded one means the lecture page, or something pushed over it, is
        // still open. m_returnDepth 0 ignores a signal that arrives after the watch ended.
        if (m_returnDepth == 0 || nav->depth() > m_returnDepth)
            return;
        m_returnDepth = 0;
        // Passing nullptr drops every connection from the navigator's depthChanged to this object,
        // not just this lambda.
        disconnect(nav, &Navigator::depthChanged, this, nullptr);
        detach(this, loadLastPlayed());
    });
}

void DashboardScreenState::refresh()
{
    // A pull while a refresh is running is ignored.
    if (!m_refreshing)
        detach(this, runRefresh());
}

Task<void> DashboardScreenState::runRefresh()
{
    // Without either provider nothing runs and refreshing never turns true.
    if (!authProvider() || !curriculumProvider())
        co_return;
    m_refreshing = true;
    emit refreshingChanged();
    // Both tasks are created before the first await; refreshing ends only after the entitlements
    // and then the curriculum have been awaited.
    Task<void> entitlements = authProvider()->refreshEntitlements();
    Task<void> curriculum = curriculumProvider()->loadCurriculum();
    co_await whileAlive(this, std::move(entitlements));
    co_await whileAlive(this, std::move(curriculum));
    m_refreshing = false;
    emit refreshingChanged();
}

void DashboardScreenState::refreshAccountStatus()
{
    // accountRefreshedText is the text handed to the base's access refresh.
    detach(this, refreshAccessWith(accountRefreshedText));
}

QString DashboardScreenState::checkoutAddress(const QString &platformBaseUrl, const std::optional<UserModel> &user)
{
    // With no user all three values are empty, giving a query of "?name=&email=&phone=". The
    // mobile comes from mobileText(), whereas the Store tab uses the raw mobile value.
    const QString name = user ? user->name : QString();
    const QString email = user ? user->email : QString();
    const QString mobile = user ? user->mobileText() : QString();
    // Each value is percent-encoded on its own, so a name "A B" becomes "A%20B" and cannot break
    // the query.
    return platformBaseUrl + checkoutPath + QStringLiteral("?name=") + encodeUriComponent(name)
        + QStringLiteral("&email=") + encodeUriComponent(email) + QStringLiteral("&phone=")
        + encodeUriComponent(mobile);
}

void DashboardScreenState::openCheckout()
{
    // The address is composed here; the lambda takes it by value, so the coroutine frame keeps its
    // own copy after openCheckout returns.
    const QString address =
        checkoutAddress(Settings::get().platformBaseUrl, authProvider() ? authProvider()->user() : std::nullopt);
    detach(this, [](QString url) -> Task<void> {
        try {
            // A failed launch is only logged; the student sees no message.
            co_await UrlLauncher::launch(url);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[DashboardScreen] Could not open the checkout page:" << e.what();
        }
    }(address));
}

} // namespace velcarion
