#pragma once
// The one main window: hosts the engine's view and keeps the frame it was created with.

#include <QQuickWindow>
#include <QRect>

namespace velcarion {

class EngineViewController;

class MainWindow : public QQuickWindow {
    Q_OBJECT
public:
    explicit MainWindow(const QRect &frame);
    ~MainWindow() override;

    // Wakes the window: engine view controller, content, frame, plugins (in that order).
    void awakeFromNib();

    EngineViewController *viewController() const { return m_viewController; }

    static QRect initialFrame();

private:
    EngineViewController *m_viewController = nullptr;
};

} // namespace velcarion
