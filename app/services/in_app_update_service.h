#pragma once
// Tells the student when the version file on the platform's site names a newer version than this
// build, and offers the installer in the browser. Static: one showing flag for the whole process.

#include "engine/task.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace velcarion {

class InAppUpdateService {
public:
    static QString currentVersion() { return QStringLiteral("1.0.10"); }
    static constexpr int currentBuild = 1;

    // context: the screen (its state object) to show results on while it exists; without one nothing is
    // shown, the check only fetches and logs. showNoUpdateToast: also confirm an up-to-date version.
    // Never raises.
    static Task<void> checkForInAppUpdate(QObject *context = nullptr, bool showNoUpdateToast = false);

    // An update dialog is open.
    static bool isUpdateDialogShowing();

private:
    static Task<void> checkDesktopUpdate(QPointer<QObject> context, bool hasContext, bool showNoUpdateToast);
    static bool isVersionNewer(const QString &latest);
    static void showUpdateModal(const QString &title, const QString &body, const QString &installerUrl);
};

} // namespace velcarion
