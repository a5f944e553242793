#include "process_exit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace velcarion {

namespace {
int liveHolds = 0;
// The loop of a running finish(), which the last hold ends.
QPointer<QEventLoop> waiting;
} // namespace

ProcessExit::ProcessExit(QObject *parent) : QObject(parent)
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ProcessExit::finish);
}

ProcessExit *ProcessExit::instance()
{
    // A child of the application: it goes with it, and a later application gets one of its own.
    static QPointer<ProcessExit> current;
    if (!current && QCoreApplication::instance())
        current = new ProcessExit(QCoreApplication::instance());
    return current;
}

ProcessExit::Hold::Hold() { ++liveHolds; }

ProcessExit::Hold::~Hold()
{
    if (--liveHolds == 0 && waiting)
        waiting->quit();
}

int ProcessExit::holds() { return liveHolds; }

bool ProcessExit::finish()
{
    if (waiting)
        return false; // already waiting further up
    emit quitting();
    if (liveHolds > 0) {
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(finalWorkMs, &loop, &QEventLoop::quit);
        // The window may still be there: what the student does now is not taken any more.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        waiting = nullptr;
    }
    if (liveHolds > 0)
        qWarning().noquote() << "[ProcessExit] Final work still running at the end:" << liveHolds;
    return liveHolds == 0;
}

} // namespace velcarion
