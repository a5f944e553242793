#include "core/background_priority.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace velcarion {

namespace {
// Linux's niceness: 10 leaves a busy thread about a tenth of the share of an ordinary one.
constexpr int backgroundNiceness = 10;
} // namespace

void lowerCurrentThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
#ifdef Q_OS_LINUX
    // Per thread on Linux: the process's other threads keep theirs.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), backgroundNiceness);
#endif
}

} // namespace velcarion
