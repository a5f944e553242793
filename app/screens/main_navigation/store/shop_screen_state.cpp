/*
 * Drives the Store tab: each product maps to its checkout path, the checkout address carries the
 * signed-in user's details, and openInBrowser opens it. The open is detached, so buy returns at
 * once.
 */
#include "screens/main_navigation/store/shop_screen_state.h"

#include "core/settings.h"
#include "core/uri_component.h"
#include "providers/auth_provider.h"
#include "screens/shared/open_in_browser.h"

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
    // A value outside the three products gives an empty path, leaving the base URL followed
    // directly by the query.
    return {};
}
} // namespace

ShopScreenState::ShopScreenState(QObject *parent) : QObject(parent) {}

QString ShopScreenState::checkoutAddress(Product product, const std::optional<UserModel> &user)
{
    const QString name = user ? user->name : QString();
    const QString email = user ? user->email : QString();
    // The phone is the stored mobile value; when it is absent the parameter is empty.
    const QString phone = user ? user->mobile.value_or(QString()) : QString();
    return Settings::get().platformBaseUrl + checkoutPath(product) + QStringLiteral("?name=") + encodeUriComponent(name)
           + QStringLiteral("&email=") + encodeUriComponent(email) + QStringLiteral("&phone=")
           + encodeUriComponent(phone);
}

void ShopScreenState::buy(Product product)
{
    const QString address = checkoutAddress(product, m_auth ? m_auth->user() : std::optional<UserModel>());
    // The address is fixed before detaching; openUrl takes it by value, so the coroutine keeps its
    // own copy.
    detach(this, openUrl(address));
}

Task<void> ShopScreenState::openUrl(QString address)
{
    // The prefix puts the address into the log line.
    co_await openInBrowser(this, address,
                           QStringLiteral("[ShopScreen] Error opening ") + address + QStringLiteral(": "));
}

} // namespace velcarion
