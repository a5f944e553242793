/*
 * Keeps one process-wide libmpv handle, and the name it was opened under, in function-local
 * statics. ensureLoaded fills them: it tries the LIBMPV_LIBRARY_PATH path first, then the file
 * name from Settings. isLoaded, loadedFrom and symbol only read them.
 */
#include "player/mpv_library.h"

#include "core/settings.h"

#include <QByteArray>
#include <QDebug>
#include <QString>

#include <dlfcn.h>

namespace velcarion {

namespace {
void *&handle()
{
    static void *h = nullptr;
    return h;
}

QString &openedFrom()
{
    static QString from;
    return from;
}

void *openAt(const QByteArray &path)
{
    // RTLD_GLOBAL: mpv's own dependencies resolve once for the whole process.
    return dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
}
} // namespace

void MpvLibrary::ensureLoaded()
{
    if (handle())
        return;
    const QByteArray envPath = qgetenv("LIBMPV_LIBRARY_PATH");
    if (!envPath.isEmpty() && (handle() = openAt(envPath)))
        openedFrom() = QString::fromLocal8Bit(envPath);
    const QByteArray systemName = Settings::get().libmpvName.toLocal8Bit();
    if (!handle() && (handle() = openAt(systemName)))
        openedFrom() = QString::fromLocal8Bit(systemName);
    if (!handle()) {
        // Both failed, and the Settings name was tried last, so dlerror describes that attempt.
        const char *reason = dlerror();
        throw std::runtime_error(std::string("libmpv could not be opened: ") + (reason ? reason : "unknown reason"));
    }
}

bool MpvLibrary::isLoaded() { return handle() != nullptr; }

QString MpvLibrary::loadedFrom() { return openedFrom(); }

void *MpvLibrary::symbol(const char *name)
{
    if (!handle())
        return nullptr;
    return dlsym(handle(), name);
}

} // namespace velcarion
