#pragma once
// Built-in settings. Defaults come from the build (CMake cache variables); tests may replace them
// at run time before any service that reads them is created.

#include <QString>

namespace velcarion {

struct SettingsValues {
    QString platformBaseUrl;         // platform HTTPS origin, no trailing slash
    QString siteUrl;                 // maker's site: web checkout, support, downloads, version file
    QString googleServerClientId;    // server client identifier handed to Google sign-in
    QString googleClientId;          // the desktop application's OAuth client identifier
    QString googleAuthEndpoint;      // authorization endpoint
    QString googleTokenEndpoint;     // token endpoint
    QString googleClientSecret;      // Google issues one to desktop clients and wants it at the token
                                     // endpoint; it protects nothing (it ships with the program). May be empty.
    QString razorpayKeyId;           // payment gateway public key identifier
    QString checkoutScriptUrl;       // the gateway's checkout script
    QString watermarkFallbackText;   // overlay text when no student is known
    QString storageKeySecret;        // HMAC key of the encrypted store, 28 ASCII characters
    QString appIdentifier;           // names the preferences file and application folders
    QString libmpvName;              // file name of the system libmpv
};

class Settings {
public:
    static const SettingsValues &get();
    // Replaces every value; for tests and tools, before services are created.
    static void override(const SettingsValues &values);
    static SettingsValues defaults();
};

} // namespace velcarion
