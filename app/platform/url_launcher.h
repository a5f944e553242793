#pragma once
// The application's side of the URL-opening channel: whether a web address can be opened, and
// opening it in the desktop's browser. The native side accepts only http and https addresses.

#include "engine/task.h"

#include <QString>

namespace velcarion {

class UrlLauncher {
public:
    // True when the native side would open url (a valid http or https address).
    static Task<bool> canLaunch(QString url);
    // True when the address was handed to the browser.
    static Task<bool> launch(QString url);
};

} // namespace velcarion
