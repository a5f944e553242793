#include "widgets/shell_overlay.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

namespace velcarion {

ShellOverlay::ShellOverlay(QObject *parent) : QObject(parent) {}

ShellOverlay *ShellOverlay::instance()
{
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
    m_updateDialogClosed = std::move(onClosed);
    emit updateDialogRequested(title, body);
}

void ShellOverlay::updateDialogClosed(bool download)
{
    if (auto onClosed = std::move(m_updateDialogClosed)) {
        m_updateDialogClosed = nullptr;
        onClosed(download);
    }
}

} // namespace velcarion
