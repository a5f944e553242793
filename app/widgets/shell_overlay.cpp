/*
 * Application-wide bridge that turns update notices into shell requests. It emits signals the QML
 * shell handles by showing a snack bar or an update dialog, and keeps the dialog's close callback
 * until the shell reports the choice through updateDialogClosed.
 */
#include "widgets/shell_overlay.h"

#include "services/in_app_update_service.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

namespace velcarion {

ShellOverlay::ShellOverlay(QObject *parent) : QObject(parent)
{
    // The update check says what it found; the shell shows it.
    UpdateNotices *notices = UpdateNotices::instance();
    connect(notices, &UpdateNotices::updateOffered, this, [this](const QString &title, const QString &body) {
        showUpdateDialog(title, body, [](bool download) { InAppUpdateService::offerClosed(download); });
    });
    connect(notices, &UpdateNotices::upToDate, this, [this](const QString &text) { showSnackBar(text); });
}

ShellOverlay *ShellOverlay::instance()
{
    // Parented to the application object; the guarded pointer lets a new overlay be made if that
    // one was deleted.
    static QPointer<ShellOverlay> overlay;
    if (!overlay)
        overlay = new ShellOverlay(QCoreApplication::instance());
    return overlay;
}

ShellOverlay *ShellOverlay::create(QQmlEngine *, QJSEngine *)
{
    ShellOverlay *overlay = instance();
    QJSEngine::setObjectOwnership(overlay, QJSEngine::CppOwnership);
    return overlay;
}

void ShellOverlay::showSnackBar(const QString &text, const QColor &color, int durationMs)
{
    emit snackBarRequested(text, color, durationMs);
}

void ShellOverlay::showUpdateDialog(const QString &title, const QString &body, std::function<void(bool)> onClosed)
{
    // A dialog requested before the previous one closed replaces its callback, so only the latest
    // one gets the answer.
    m_updateDialogClosed = std::move(onClosed);
    emit updateDialogRequested(title, body);
}

void ShellOverlay::updateDialogClosed(bool download)
{
    // Moved out and cleared before the call, so a second close report does nothing and the
    // callback may open a new dialog.
    if (auto onClosed = std::move(m_updateDialogClosed)) {
        m_updateDialogClosed = nullptr;
        onClosed(download);
    }
}

} // namespace velcarion
