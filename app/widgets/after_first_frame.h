#pragma once
// Start-up work that needs its screen in place runs once the first frame showing the screen has been
// presented, not awaited by anybody.

#include <QObject>

#include <functional>

class QQuickItem;

namespace velcarion {

// Calls work on the UI thread after the first frame presented in view's window (waiting for view to
// be placed in a window first). Nothing runs when view or context is destroyed before.
void runAfterFirstFrame(QQuickItem *view, QObject *context, std::function<void()> work);

} // namespace velcarion
