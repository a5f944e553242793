/*
 * Keeps one process-wide set of settings, filled lazily from the build-time defaults on the first
 * get() unless override() set them before.
 */
#include "settings.h"

#include "settings_defaults.h"

#include <optional>

namespace velcarion {

namespace {
std::optional<SettingsValues> &current()
{
    // Empty until the first get() or override(); a function-local static, so it exists before any
    // caller needs it.
    static std::optional<SettingsValues> values;
    return values;
}
} // namespace

SettingsValues Settings::defaults()
{
    SettingsValues v;
    // Each default comes from a macro in settings_defaults.h and is turned into a QString at
    // compile time.
    v.platformBaseUrl = QStringLiteral(VELCARION_DEFAULT_PLATFORM_BASE_URL);
    v.siteUrl = QStringLiteral(VELCARION_DEFAULT_SITE_URL);
    v.googleServerClientId = QStringLiteral(VELCARION_DEFAULT_GOOGLE_SERVER_CLIENT_ID);
    v.googleClientId = QStringLiteral(VELCARION_DEFAULT_GOOGLE_CLIENT_ID);
    v.googleAuthEndpoint = QStringLiteral(VELCARION_DEFAULT_GOOGLE_AUTH_ENDPOINT);
    v.googleTokenEndpoint = QStringLiteral(VELCARION_DEFAULT_GOOGLE_TOKEN_ENDPOINT);
    v.googleClientSecret = QStringLiteral(VELCARION_DEFAULT_GOOGLE_CLIENT_SECRET);
    v.razorpayKeyId = QStringLiteral(VELCARION_DEFAULT_RAZORPAY_KEY_ID);
    v.checkoutScriptUrl = QStringLiteral(VELCARION_DEFAULT_CHECKOUT_SCRIPT_URL);
    v.watermarkFallbackText = QStringLiteral(VELCARION_DEFAULT_WATERMARK_FALLBACK_TEXT);
    v.storageKeySecret = QStringLiteral(VELCARION_DEFAULT_STORAGE_KEY_SECRET);
    v.appIdentifier = QStringLiteral(VELCARION_DEFAULT_APP_IDENTIFIER);
    v.libmpvName = QStringLiteral(VELCARION_DEFAULT_LIBMPV_NAME);
    return v;
}

const SettingsValues &Settings::get()
{
    if (!current())
        current() = defaults();
    // The reference stays valid across a later override(), which assigns in place, so holders of
    // it see the new values.
    return *current();
}

void Settings::override(const SettingsValues &values) { current() = values; }

} // namespace velcarion
