#pragma once
// The thread that receives streamed bodies: one QNetworkAccessManager living on a thread of our own,
// so that the many small pieces of long bodies never reach the UI thread. Started on first use; ended
// when the application object is destroyed (every reply still open is aborted with the manager).

#include <functional>

class QNetworkAccessManager;

namespace velcarion {

class NetworkThread {
public:
    // Runs work on the network thread with its manager, after the work posted before it. False (and
    // nothing runs) when there is no application object or it is closing down.
    static bool post(std::function<void(QNetworkAccessManager &manager)> work);

    // Whether the thread is running.
    static bool isRunning();

    // Deletes the manager (aborting its replies) on its thread, then ends the thread and waits for it.
    // Runs by itself when the application object is destroyed; a later post() starts a new thread.
    static void shutdown();
};

} // namespace velcarion
