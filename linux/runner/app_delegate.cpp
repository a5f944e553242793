/*
 * Sets up the application so that closing its last window quits it, both through Qt's flag and an
 * explicit quit connection.
 */
#include "app_delegate.h"

#include <QGuiApplication>

namespace velcarion {

AppDelegate::AppDelegate(QGuiApplication *application) : QObject(application)
{
    application->setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    if (applicationShouldTerminateAfterLastWindowClosed())
        connect(application, &QGuiApplication::lastWindowClosed, application, &QCoreApplication::quit);
}

} // namespace velcarion
