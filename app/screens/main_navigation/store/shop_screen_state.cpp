#include "screens/main_navigation/store/shop_screen_state.h"

#include "core/logging.h"
#include "core/settings.h"
#include "core/uri_component.h"
#include "platform/url_launcher.h"
#include "providers/auth_provider.h"
#include "widgets/shell_overlay.h"


namespace velcarion {

namespace {
QString checkoutPath(ShopScreenState::Product product)
{
    switch (product) {
    case ShopScreenState::Book:
        return QStringLiteral("/checkout/buy-velcarion-equity-trading-handbook-guide-book-online");
    case ShopScreenState::Course:
        return QStringLiteral("/checkout/buy-velcarion-program-the-full-equity-trading-video-series");
    case ShopScreenState::Bundle:
        return QStringLiteral("/checkout/buy-velcarion-handbook-and-program-bundle-all-access");
    }
    return {};
}
} // namespace

ShopScreenState::ShopScreenState(QObject *parent) : QObject(parent) {}

QString ShopScreenState::checkoutAddress(Product product, const std::optional<UserModel> &user)
{
    const QString name = user ? user->name : QString();
    const QString email = user ? user->email : QString();
    const QString phone = user ? user->mobile.value_or(QString()) : QString();
    return Settings::get().platformBaseUrl + checkoutPath(product) + QStringLiteral("?name=") + encodeUriComponent(name)
           + QStringLiteral("&email=") + encodeUriComponent(email) + QStringLiteral("&phone=")
           + encodeUriComponent(phone);
}

void ShopScreenState::buy(Product product)
{
    const QString address = checkoutAddress(product, m_auth ? m_auth->user() : std::optional<UserModel>());
    detach(this, openUrl(address));
}

Task<void> ShopScreenState::openUrl(QString address)
{
    bool opened = false;
    try {
        opened = co_await whileAlive(this, UrlLauncher::openExternalThenDefault(address));
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << "[ShopScreen] Error opening " + address + ": " + QString::fromUtf8(e.what());
    }
    // Without a browser the student would otherwise see nothing happen.
    if (!opened)
        ShellOverlay::instance()->showSnackBar(UrlLauncher::notOpenedText(address), ShellOverlay::failureColor(),
                                               UrlLauncher::notOpenedTextMs);
}

} // namespace velcarion
