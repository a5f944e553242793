/*
 * Holds the signed-in frame's selected tab and serves the fixed navigation entries to the view as
 * a list model. The user block's texts are derived from the auth provider, whose userChanged is
 * forwarded. A back request returns to Home before asking to exit, and a true answer from the exit
 * dialog asks the platform channel to close the application. After the view's first frame a
 * detached update check runs with this screen as context.
 */
#include "screens/main_navigation/main_navigation_screen_state.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "providers/auth_provider.h"
#include "providers/theme_provider.h"
#include "screens/main_navigation/user_initial.h"
#include "services/in_app_update_service.h"
#include "widgets/after_first_frame.h"

#include <QQuickItem>

#include <array>

namespace velcarion {

namespace {
// One entry as C strings, so the whole table can be constexpr; data() converts each string to
// QString.
struct NavItem {
    const char *label;
    const char *icon;
    const char *selectedIcon;
};

// The Material icon font has no outlined styles: an outlined look uses the "_outline" glyph where
// the font has one.
constexpr std::array<NavItem, MainNavigationScreenState::tabCount> navItems{{
    {"Home", "dashboard", "dashboard"},
    {"Downloads", "download_for_offline", "download_for_offline"},
    {"Live Stream", "wifi_tethering", "wifi_tethering"},
    {"Store", "shopping_bag", "shopping_bag"},
    {"Account", "person_outline", "person"},
}};
} // namespace

// A flat list: a valid parent means a child request, which has no rows.
int NavItemModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(navItems.size()); }

QVariant NavItemModel::data(const QModelIndex &index, int role) const
{
    // Rejects out-of-range rows and child indices before the table is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NavItem &item = navItems[std::size_t(index.row())];
    switch (role) {
    // DisplayRole and LabelRole both give the label; only LabelRole has a QML name.
    case Qt::DisplayRole:
    case LabelRole:
        return QString::fromUtf8(item.label);
    case IconRole:
        return QString::fromUtf8(item.icon);
    case SelectedIconRole:
        return QString::fromUtf8(item.selectedIcon);
    default:
        return {};
    }
}

QHash<int, QByteArray> NavItemModel::roleNames() const
{
    return {{LabelRole, "label"}, {IconRole, "iconName"}, {SelectedIconRole, "selectedIconName"}};
}

MainNavigationScreenState::MainNavigationScreenState(QObject *parent) : QObject(parent), m_navItems(this) {}

MainNavigationScreenState::~MainNavigationScreenState() = default;

void MainNavigationScreenState::setAuthProvider(AuthProvider *auth)
{
    // Setting the same provider emits nothing.
    if (m_auth == auth)
        return;
    // The old provider's connection is dropped first, so its userChanged no longer reaches this
    // object.
    disconnect(m_authConnection);
    m_auth = auth;
    if (m_auth)
        m_authConnection = connect(m_auth, &AuthProvider::userChanged, this, &MainNavigationScreenState::userChanged);
    // Both signals fire on every real change, including a change to null, so the user block reads
    // its texts again.
    emit inputsChanged();
    emit userChanged();
}

void MainNavigationScreenState::componentComplete()
{
    // The state's parent is the view item; the update check starts after that item's first frame
    // and is not awaited.
    runAfterFirstFrame(qobject_cast<QQuickItem *>(parent()), this, [this] {
        detach(UpdateNotices::instance(), InAppUpdateService::checkForInAppUpdate(this, false));
    });
}

void MainNavigationScreenState::setSelectedIndex(int index)
{
    // Out-of-range or unchanged indices emit nothing; for example, 5 or -1 is ignored.
    if (index < 0 || index >= tabCount || index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    emit selectedIndexChanged();
}

void MainNavigationScreenState::switchTab(int index) { setSelectedIndex(index); }

QString MainNavigationScreenState::avatarLetter() const
{
    return userInitial(m_auth ? m_auth->user() : std::optional<UserModel>(), QStringLiteral("V"));
}

QString MainNavigationScreenState::userName() const
{
    if (m_auth && m_auth->user())
        return m_auth->user()->name;
    return QStringLiteral("Student");
}

QString MainNavigationScreenState::userEmail() const
{
    return m_auth && m_auth->user() ? m_auth->user()->email : QString();
}

void MainNavigationScreenState::handleBack()
{
    // For example, a back request on Store (index 3) goes to Home, and a second one on Home asks
    // for the exit dialog.
    if (m_selectedIndex != 0) {
        setSelectedIndex(0);
        return;
    }
    emit exitConfirmationRequested();
}

void MainNavigationScreenState::exitDialogAnswered(const QVariant &answer)
{
    // Only a real boolean true closes the application; an answer such as the string "true" or the
    // number 1 fails the type check.
    if (answer.typeId() != QMetaType::Bool || !answer.toBool())
        return;
    // Detached: the call is not awaited and its result is not read.
    detach(this, MethodChannel(QString::fromLatin1(channels::platform)).invoke(QStringLiteral("closeApplication")));
}

void MainNavigationScreenState::toggleTheme()
{
    // Without a theme provider the toggle does nothing.
    if (m_theme)
        m_theme->toggle();
}

} // namespace velcarion
