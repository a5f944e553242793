#include "app_delegate.h"
#include "main_window.h"

#include <QGuiApplication>

using namespace velcarion;

int main(int argc, char **argv)
{
    // The video output draws in OpenGL contexts of its own whose textures the window must reach.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velcarion"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velcarion Masterclass"));

    AppDelegate delegate(&application);
    MainWindow window(MainWindow::initialFrame());
    window.awakeFromNib();
    window.show();
    return application.exec();
}
