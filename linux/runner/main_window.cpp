#include "main_window.h"

#include "generated_plugin_registrant.h"

#include "engine/engine_view_controller.h"

#include <QGuiApplication>
#include <QScreen>

namespace velcarion {

MainWindow::MainWindow(const QRect &frame)
{
    setGeometry(frame);
    setTitle(QStringLiteral("Velcarion Masterclass"));
    setMinimumSize(QSize(360, 480));
}

MainWindow::~MainWindow() { delete m_viewController; }

QRect MainWindow::initialFrame()
{
    const QSize size(1280, 800);
    QRect frame(QPoint(0, 0), size);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        frame.moveCenter(screen->availableGeometry().center());
    return frame;
}

void MainWindow::awakeFromNib()
{
    // 1. The engine's view controller with the default project (it loads the App library).
    m_viewController = new EngineViewController(EngineProject::defaultProject());
    // 2. The frame this window was given.
    const QRect frame = geometry();
    // 3. The view becomes the content (and brings its own preferred size).
    m_viewController->attachToWindow(this);
    // 4. Back to our own frame, redrawn.
    setGeometry(frame);
    requestUpdate();
    // 5. The native plugins.
    RegisterGeneratedPlugins(m_viewController);
    // 6. Nothing further to wake in the base window.
}

} // namespace velcarion
