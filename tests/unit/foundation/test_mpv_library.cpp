// libmpv opened at run time: the path in LIBMPV_LIBRARY_PATH wins when a library opens there.
#include "core/settings.h"
#include "player/mpv_library.h"

#include <QtTest>

#include <dlfcn.h>

using namespace velcarion;

class MpvLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void environmentPathWinsAndSecondInitDoesNothing()
    {
        // Where the system's libmpv lives, found without our loader.
        void *probe = dlopen("libmpv.so.2", RTLD_NOW);
        if (!probe)
            QSKIP("libmpv.so.2 is not installed");
        Dl_info info{};
        QVERIFY(dladdr(dlsym(probe, "mpv_create"), &info));
        const QByteArray realPath = info.dli_fname;

        SettingsValues settings = Settings::defaults();
        settings.libmpvName = QStringLiteral("libmpv-not-here.so.9");
        Settings::override(settings);
        qputenv("LIBMPV_LIBRARY_PATH", realPath);
        QVERIFY(!MpvLibrary::isLoaded());
        MpvLibrary::ensureLoaded();
        QCOMPARE(MpvLibrary::loadedFrom(), QString::fromLocal8Bit(realPath));
        QVERIFY(MpvLibrary::symbol("mpv_create"));
        QVERIFY(!MpvLibrary::symbol("mpv_no_such_function"));

        qputenv("LIBMPV_LIBRARY_PATH", "/nowhere/libmpv.so");
        MpvLibrary::ensureLoaded(); // already open: nothing happens, nothing raises
        QCOMPARE(MpvLibrary::loadedFrom(), QString::fromLocal8Bit(realPath));
    }
};

QTEST_GUILESS_MAIN(MpvLibraryTest)
#include "test_mpv_library.moc"
