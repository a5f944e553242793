#pragma once
// Opens libmpv (MpvLibrary::ensureLoaded) on a worker thread, so the window keeps drawing while the
// library and the libraries beneath it are mapped; the entry starts it once the splash is on
// screen and the start sequence waits for it before it leaves the splash.

#include "engine/task.h"

namespace velcarion {

class MediaLibraryLoader {
public:
    // UI thread only. Completes once libmpv is open, at once when it already is; callers at the same
    // time share one load. Raises what ensureLoaded raises; the next call then tries again.
    // Nothing else may open or read MpvLibrary while a load runs: until it completes, no screen
    // that plays exists.
    static Task<void> load();
};

} // namespace velcarion
