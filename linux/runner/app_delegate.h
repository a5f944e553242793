#pragma once
// The application delegate: closing the last window ends the process.

#include <QObject>

class QGuiApplication;

namespace velcarion {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QGuiApplication *application);

    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    static bool applicationSupportsSecureRestorableState() { return true; }
};

} // namespace velcarion
