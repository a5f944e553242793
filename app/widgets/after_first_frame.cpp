/*
 * Runs work once, after the window holding a view has presented a frame. If the view already has a
 * window, it waits for that window's next swap; otherwise it first waits once for the view to be
 * placed in a window.
 */
#include "widgets/after_first_frame.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace velcarion {

namespace {
void afterNextSwap(QQuickWindow *window, QObject *context, std::function<void()> work)
{
    // frameSwapped comes from the render thread with the threaded render loop: queued to the UI thread.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, std::move(work),
                     static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Asks for a frame so the swap comes even when nothing else in the window changes.
    window->update();
}
} // namespace

void runAfterFirstFrame(QQuickItem *view, QObject *context, std::function<void()> work)
{
    if (!view || !context)
        return;
    if (QQuickWindow *window = view->window()) {
        afterNextSwap(window, context, std::move(work));
        return;
    }
    QPointer<QQuickItem> guardedView(view);
    QObject::connect(
        view, &QQuickItem::windowChanged, context,
        [guardedView, context, work = std::move(work)](QQuickWindow *window) mutable {
            if (guardedView && window)
                afterNextSwap(window, context, std::move(work));
        },
        Qt::SingleShotConnection);
}

} // namespace velcarion
