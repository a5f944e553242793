/*
 * Turns failures into log text, and resumes a coroutine once a Quick window has shown its next
 * frame.
 */
#include "task.h"

#include <QQuickWindow>
#include <QUnhandledException>

namespace velcarion {

// Reads the failure by rethrowing it: a std::exception gives its what() as UTF-8, a thrown QString
// gives itself, anything else a fixed text, and a null pointer gives "null".
QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void logUnobservedFailure(const std::exception_ptr &error)
{
    qWarning().noquote() << "[Task] Unhandled failure in a task nobody awaited:" << errorText(error);
}

namespace detail {

void resumeAfterFrame(QQuickWindow *window, std::coroutine_handle<> h)
{
    // A window that cannot draw now would never swap a frame, so the coroutine resumes in a later
    // turn instead.
    if (!window || !window->isVisible() || !window->isExposed()) {
        resumeLater(h);
        return;
    }
    // Whichever comes first: the frame is on screen, the window stops drawing, or it is destroyed.
    auto fired = std::make_shared<bool>(false);
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    // The first of the three signals wins: fired makes later calls return, and every connection is
    // cut, so no later frame resumes the coroutine a second time.
    auto finish = [fired, connections, h] {
        if (*fired)
            return;
        *fired = true;
        for (const auto &connection : *connections)
            QObject::disconnect(connection);
        resumeLater(h);
    };
    // frameSwapped comes from the render thread; the application object receives it queued.
    QObject *ui = QCoreApplication::instance();
    *connections << QObject::connect(window, &QQuickWindow::frameSwapped, ui, finish)
                 << QObject::connect(window, &QWindow::visibleChanged, ui, [finish](bool visible) {
                        if (!visible)
                            finish();
                    })
                 << QObject::connect(window, &QObject::destroyed, ui, finish);
    // Asks for a frame, so one is swapped even when nothing else changed.
    window->update();
}

} // namespace detail

} // namespace velcarion
