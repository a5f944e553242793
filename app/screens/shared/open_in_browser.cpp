/*
 * Opens an address through UrlLauncher, external application first. Whenever nothing opened, it
 * shows a failure snack bar with the address.
 */
#include "screens/shared/open_in_browser.h"

#include "core/logging.h"
#include "platform/url_launcher.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

Task<void> openInBrowser(const QObject *screen, QString address, QString failureLine)
{
    bool opened = false;
    try {
        // A raised exception leaves opened false, so a request that raised is both logged and
        // reported in the snack bar.
        opened = co_await whileAlive(screen, UrlLauncher::openExternalThenDefault(address));
    } catch (const std::exception &e) {
        qCDebug(lcScreens).noquote() << failureLine + QString::fromUtf8(e.what());
    }
    // Without a browser the student would otherwise see nothing happen.
    if (!opened)
        ShellOverlay::instance()->showSnackBar(UrlLauncher::notOpenedText(address), ShellOverlay::failureColor(),
                                               UrlLauncher::notOpenedTextMs);
}

} // namespace velcarion
