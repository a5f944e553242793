/*
 * Runs one QNetworkAccessManager on a thread of its own, created by the first post(); the mutex
 * guards the single running instance, and shutdown(), registered as a post routine, deletes the
 * manager on its thread before ending that thread.
 */
#include "core/network_thread.h"

#include "core/background_priority.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QThread>

namespace velcarion {

namespace {

struct Running {
    QThread thread;
    QNetworkAccessManager *manager = nullptr;
};

QMutex mutex;
// Null while no thread runs; set only after its manager exists, so post() never hands out a null
// manager.
Running *running = nullptr;

} // namespace

bool NetworkThread::post(std::function<void(QNetworkAccessManager &manager)> work)
{
    QMutexLocker lock(&mutex);
    if (!running) {
        if (!QCoreApplication::instance() || QCoreApplication::closingDown())
            return false;
        auto *starting = new Running;
        starting->thread.setObjectName(QStringLiteral("velcarion-network"));
        starting->thread.start();
        // A short-lived object on the new thread gives the blocking call below a receiver there,
        // so the manager is created with that thread as its own.
        QObject anchor;
        anchor.moveToThread(&starting->thread);
        QMetaObject::invokeMethod(&anchor, [starting] {
            // Before the manager starts its own thread, which inherits the priority.
            lowerCurrentThreadPriority();
            starting->manager = new QNetworkAccessManager;
            // As the UI thread's clients: redirects only towards equally safe schemes.
            starting->manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        }, Qt::BlockingQueuedConnection);
        running = starting;
        qAddPostRoutine(&NetworkThread::shutdown);
    }
    QNetworkAccessManager *manager = running->manager;
    // Queued calls to one receiver run in the order they were posted, which keeps each work item
    // after the earlier ones.
    QMetaObject::invokeMethod(manager, [manager, work = std::move(work)] { work(*manager); }, Qt::QueuedConnection);
    return true;
}

bool NetworkThread::isRunning()
{
    QMutexLocker lock(&mutex);
    return running != nullptr;
}

void NetworkThread::shutdown()
{
    Running *ending = nullptr;
    {
        QMutexLocker lock(&mutex);
        ending = std::exchange(running, nullptr);
    }
    if (!ending)
        return;
    // Unregistered so that a shutdown called by hand is not repeated when the application object
    // is destroyed.
    qRemovePostRoutine(&NetworkThread::shutdown);
    QNetworkAccessManager *manager = ending->manager;
    // Work posted before runs first; the replies go with their manager.
    QMetaObject::invokeMethod(manager, [manager] { delete manager; }, Qt::BlockingQueuedConnection);
    ending->thread.quit();
    ending->thread.wait();
    delete ending;
}

} // namespace velcarion
