#include "services/media_library_loader.h"

#include "player/mpv_library.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace velcarion {

Task<void> MediaLibraryLoader::load()
{
    static QFuture<void> running;
    static bool opened = false; // read here instead of MpvLibrary while the worker may write it
    if (opened)
        co_return;
    if (!running.isStarted() || running.isFinished())
        running = QtConcurrent::run(&MpvLibrary::ensureLoaded);
    co_await awaitFuture(running);
    opened = true;
}

} // namespace velcarion
