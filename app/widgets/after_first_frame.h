#pragma once
// Start-up work that needs its page on screen: runs once, in the event-loop turn after the window
// showing the page has presented a frame with it.

#include <QObject>

#include <functional>

class QQuickItem;

namespace velcarion {

// Runs work once after the next frame of page's window (waiting for the page to get a window).
// Without a page (nullptr) the work runs in the next turn of the event loop. Nothing runs once
// context is destroyed.
void afterFirstFrame(QQuickItem *page, QObject *context, std::function<void()> work);

} // namespace velcarion
