#include "app_delegate.h"
#include "main_window.h"

#include <QGuiApplication>

using namespace velcarion;

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velcarion"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velcarion Masterclass"));

    AppDelegate delegate(&application);
    MainWindow window(MainWindow::initialFrame());
    window.awakeFromNib();
    window.show();
    return application.exec();
}
