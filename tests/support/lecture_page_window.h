#pragma once
// The lecture page in a real window as the shell shows it: a Loader that a case activates with the
// lecture, its module and the offline flag, under the shell's overlay host (snack bars). With the
// engine's view, the engine answers the system channel (fullscreen) as in the program; without it
// the platform channel stays with whatever handler the test registered.

#include "models/module_item.h"
#include "models/video_item.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velcarion {

class EngineViewController;
class VideoPlayerScreenState;

namespace test {

// The item named name in the item tree under from (popups and reparented pages included), or null.
QQuickItem *findItem(QQuickItem *from, const QString &name);

class LecturePageWindow {
public:
    enum class Engine { Plain, EngineView };

    // Shown and exposed at size; check window() for null (the QML failed, warned).
    LecturePageWindow(Engine engine, QSize size);
    ~LecturePageWindow();

    QQuickWindow *window() const { return m_window; }
    // Mounts the page for video of module.
    void open(const VideoItem &video, const ModuleItem &module, bool offlineOnly);
    // Unmounts it (the page goes as when it is popped).
    void close();

    QQuickItem *page() const;
    VideoPlayerScreenState *state() const;
    // By object name in the window's item tree (popups and the fullscreen page included).
    QQuickItem *part(const QString &name) const;
    QString text(const QString &name) const;
    // Present, visible and not faded out.
    bool shown(const QString &name) const;
    QPoint centre(QQuickItem *item) const;
    // Clicks the middle of a shown item once the window's pending layout is done: until then an
    // item may sit at its old place or, in a list, not take pointer input yet.
    bool click(const QString &name);
    bool click(QQuickItem *item);
    // Waits for the items' pending layout (polish) to be done.
    bool settle();
    // The item a left click at the scene point goes to: the topmost one there that takes the left
    // button (clipping parents, hidden or disabled items and items that only watch presses left
    // out), or null.
    QQuickItem *clickTargetAt(QPointF point) const;
    // Clicks the middle of a shown item once a click there reaches it (or an item inside it): an
    // overlay over it, such as a snack bar, has gone first. False when it stays covered for timeoutMs.
    bool clickWhenReachable(const QString &name, int timeoutMs = 10000);

private:
    QQuickItem *loader() const;

    std::unique_ptr<EngineViewController> m_engineView;
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_root = nullptr;
};

} // namespace test
} // namespace velcarion
