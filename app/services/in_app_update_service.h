#pragma once
// Tells the student when the version file on the platform's site names a newer version than this
// build, and offers the installer in the browser. Static: one showing flag for the whole process.
// What it has to show goes out as UpdateNotices signals; the shell shows it.

#include "engine/task.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace velcarion {

// The update check's requests to the shell, which shows them and answers an offer through
// InAppUpdateService::offerClosed.
class UpdateNotices : public QObject {
    Q_OBJECT

public:
    static UpdateNotices *instance();

signals:
    // A newer version: a dialog offering the installer.
    void updateOffered(const QString &title, const QString &body);
    // The version is the latest: a confirmation.
    void upToDate(const QString &text);

private:
    using QObject::QObject;
};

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
    // The offer's dialog has closed; download: its "Download & Update" action was chosen.
    static void offerClosed(bool download);

private:
    static Task<void> checkDesktopUpdate(QPointer<QObject> context, bool hasContext, bool showNoUpdateToast);
    static bool isVersionNewer(const QString &latest);
    static void showUpdateModal(const QString &title, const QString &body, const QString &installerUrl);
};

} // namespace velcarion
