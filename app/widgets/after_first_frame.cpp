#include "widgets/after_first_frame.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace velcarion {

namespace {

void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> work)
{
    auto once = std::make_shared<QMetaObject::Connection>();
    // Queued: the render loop may report the frame from its own thread.
    *once = QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [once, work = std::move(work)] {
            if (!*once)
                return;
            QObject::disconnect(*once);
            *once = {};
            work();
        },
        Qt::QueuedConnection);
    window->update();
}

} // namespace

void afterFirstFrame(QQuickItem *page, QObject *context, std::function<void()> work)
{
    if (!page) {
        QTimer::singleShot(0, context, std::move(work));
        return;
    }
    if (QQuickWindow *window = page->window()) {
        afterNextFrame(window, context, std::move(work));
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(page, &QQuickItem::windowChanged, context,
                             [once, context, work = std::move(work)](QQuickWindow *window) {
                                 if (!window || !*once)
                                     return;
                                 QObject::disconnect(*once);
                                 *once = {};
                                 afterNextFrame(window, context, work);
                             });
}

} // namespace velcarion
