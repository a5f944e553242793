#pragma once
// The app shell's shared overlay: snack bars and the update dialog. Screen states ask for them here,
// the update check's notices arrive here; the shell's ShellOverlayHost.qml shows them over every route.

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace velcarion {

class ShellOverlay : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr int defaultSnackBarMs = 4000;
    static QColor successColor() { return QColor(0xFF00C853); } // accent green
    static QColor failureColor() { return QColor(0xFFFF5252); } // red accent

    static ShellOverlay *instance();
    static ShellOverlay *create(QQmlEngine *, QJSEngine *);

    // Shows text on color for durationMs (replacing a snack bar still showing).
    Q_INVOKABLE void showSnackBar(const QString &text, const QColor &color = successColor(),
                                  int durationMs = defaultSnackBarMs);

    // Opens the update dialog; onClosed(download) runs once when it has closed, download true only
    // for its "Download & Update" action.
    void showUpdateDialog(const QString &title, const QString &body, std::function<void(bool download)> onClosed);
    bool isUpdateDialogOpen() const { return bool(m_updateDialogClosed); }
    // The dialog has closed (an action or a tap outside).
    Q_INVOKABLE void updateDialogClosed(bool download);

signals:
    void snackBarRequested(const QString &text, const QColor &color, int durationMs);
    void updateDialogRequested(const QString &title, const QString &body);

private:
    explicit ShellOverlay(QObject *parent = nullptr);
    std::function<void(bool)> m_updateDialogClosed;
};

} // namespace velcarion
