#pragma once
// libmpv opened at run time for the whole process: from LIBMPV_LIBRARY_PATH when a library opens
// there, otherwise the system library named by Settings::libmpvName. Never linked.

#include <QString>

#include <stdexcept>

namespace velcarion {

class MpvLibrary {
public:
    // Opens libmpv once; later calls after a success do nothing. Raises std::runtime_error when no
    // library can be opened (a later call tries again).
    static void ensureLoaded();
    static bool isLoaded();
    // The path or file name the library was opened under ("" before).
    static QString loadedFrom();
    // The address of an exported libmpv function, or nullptr when it is missing or libmpv is not loaded.
    static void *symbol(const char *name);
};

} // namespace velcarion
