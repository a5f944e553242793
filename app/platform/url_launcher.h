#pragma once
// The application's side of the URL-opening channel: whether a web address can be opened, and
// opening it in the desktop's browser. The native side accepts only http and https addresses.

#include "engine/task.h"

#include <QString>

namespace velcarion {

class UrlLauncher {
public:
    // How the address is to be opened: in an external application (the browser), or in whatever way
    // the platform opens addresses by default. On the desktop both end in the browser.
    enum class LaunchMode { PlatformDefault, ExternalApplication };

    // True when the native side would open url (a valid http or https address).
    static Task<bool> canLaunch(QString url);
    // True when the address was handed to the browser.
    static Task<bool> launch(QString url, LaunchMode mode = LaunchMode::PlatformDefault);
    // The web pages' rule: an external application first; when that does not answer true, once more
    // in the default way. A request that raises ends it with that failure (no further request).
    // True when one of the requests answered true.
    static Task<bool> openExternalThenDefault(QString url);
    // What the student reads when no browser could be opened: the address, to open by hand.
    static QString notOpenedText(const QString &url);
    // How long that text stays: long enough to select and copy the address.
    static constexpr int notOpenedTextMs = 12000;
};

} // namespace velcarion
