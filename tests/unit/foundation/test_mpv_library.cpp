// libmpv opened at run time: the path in LIBMPV_LIBRARY_PATH wins when a library opens there.
#include "core/settings.h"
#include "player/mpv_library.h"

#include <QProcess>
#include <QtTest>

#include <dlfcn.h>

using namespace velcarion;

namespace {
// Where the system's libmpv lives, found without our loader ("" when it is not installed).
QByteArray systemLibmpvPath()
{
    // Asks the dynamic loader for libmpv by its soname through the normal search path; when
    // nothing is found the path comes back empty, and every test that needs a real libmpv skips.
    void *probe = dlopen("libmpv.so.2", RTLD_NOW);
    if (!probe)
        return {};
    Dl_info info{};
    // dladdr on the address of mpv_create reports the file that actually holds that symbol, which
    // is the resolved path. If dlsym finds nothing, dladdr gets null, fails, and the result is
    // empty as well.
    if (!dladdr(dlsym(probe, "mpv_create"), &info))
        return {};
    return info.dli_fname;
}

// In a child process (each process opens libmpv once): open it with this setting and print where from.
int openInChild(const QString &settingName)
{
    // The setting has to be overridden before ensureLoaded, because the setting's library name is
    // the fallback used when the environment path opens nothing.
    SettingsValues settings = Settings::defaults();
    settings.libmpvName = settingName;
    Settings::override(settings);
    try {
        // A failure raises an exception whose message is printed after "failed:"; the parent then
        // checks only the start of that message.
        MpvLibrary::ensureLoaded();
        printf("opened:%s\n", qPrintable(MpvLibrary::loadedFrom()));
    } catch (const std::exception &e) {
        printf("failed:%s\n", e.what());
    }
    // The exit code is 0 on both paths, so the parent tells the outcomes apart by the printed line
    // alone.
    return 0;
}
} // namespace

class MpvLibraryTest : public QObject {
    Q_OBJECT
private slots:
    // Runs inside the test process itself, so this is the one load this process gets; every case
    // that needs a fresh loader runs in a child instead.
    void environmentPathWinsAndSecondInitDoesNothing()
    {
        // Where the system's libmpv lives, found without our loader.
        const QByteArray realPath = systemLibmpvPath();
        if (realPath.isEmpty())
            QSKIP("libmpv.so.2 is not installed");

        SettingsValues settings = Settings::defaults();
        // The setting names a library that does not exist, so a successful open can only have come
        // from the environment path.
        settings.libmpvName = QStringLiteral("libmpv-not-here.so.9");
        Settings::override(settings);
        qputenv("LIBMPV_LIBRARY_PATH", realPath);
        // Must hold before anything else in this process opens libmpv, or the comparison below
        // would test an earlier load.
        QVERIFY(!MpvLibrary::isLoaded());
        MpvLibrary::ensureLoaded();
        QCOMPARE(MpvLibrary::loadedFrom(), QString::fromLocal8Bit(realPath));
        QVERIFY(MpvLibrary::symbol("mpv_create"));
        QVERIFY(!MpvLibrary::symbol("mpv_no_such_function"));

        qputenv("LIBMPV_LIBRARY_PATH", "/nowhere/libmpv.so");
        MpvLibrary::ensureLoaded(); // already open: nothing happens, nothing raises
        QCOMPARE(MpvLibrary::loadedFrom(), QString::fromLocal8Bit(realPath));
    }

    void whereLibmpvIsOpenedFrom_data()
    {
        // A QVariant is used so that an invalid value means the variable is not set at all, which
        // keeps the "no path" row apart from the empty-string row.
        QTest::addColumn<QVariant>("environmentPath"); // invalid: the variable is not set
        QTest::addColumn<QString>("settingName");
        QTest::addColumn<QString>("expected");        // "opened:<from>" or "failed"
        // Empty when libmpv is not installed; the rows are still built, but the test body skips
        // them.
        const QString real = QString::fromLocal8Bit(systemLibmpvPath());
        const QString bogus = QStringLiteral("libmpv-not-installed.so.7");
        QTest::newRow("path opens: it wins over the setting") << QVariant(real) << "libmpv.so.2" << "opened:" + real;
        QTest::newRow("path opens, setting names nothing") << QVariant(real) << bogus << "opened:" + real;
        QTest::newRow("path opens nothing: the setting's library")
            << QVariant("/nowhere/libmpv.so.2") << "libmpv.so.2" << "opened:libmpv.so.2";
        // This source file exists on disk but is not a shared object, so dlopen fails on it and
        // the setting is used.
        QTest::newRow("path is a file but no library: the setting's library")
            << QVariant(QString::fromUtf8(__FILE__)) << "libmpv.so.2" << "opened:libmpv.so.2";
        QTest::newRow("path empty: the setting's library") << QVariant("") << "libmpv.so.2" << "opened:libmpv.so.2";
        QTest::newRow("no path: the setting's library") << QVariant() << "libmpv.so.2" << "opened:libmpv.so.2";
        QTest::newRow("neither opens: raises") << QVariant("/nowhere/libmpv.so.2") << bogus << "failed";
        QTest::newRow("no path, setting names nothing: raises") << QVariant() << bogus << "failed";
    }

    void whereLibmpvIsOpenedFrom()
    {
        QFETCH(QVariant, environmentPath);
        QFETCH(QString, settingName);
        QFETCH(QString, expected);
        if (systemLibmpvPath().isEmpty())
            QSKIP("libmpv.so.2 is not installed");
        // Each row runs in a child copy of this binary, started through the --open-libmpv branch
        // in main, with a copy of the system environment where only LIBMPV_LIBRARY_PATH is
        // changed.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("LIBMPV_LIBRARY_PATH");
        if (environmentPath.isValid())
            env.insert("LIBMPV_LIBRARY_PATH", environmentPath.toString());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--open-libmpv", settingName});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        const QString line = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        if (expected == QLatin1String("failed"))
            QVERIFY2(line.startsWith("failed:libmpv could not be opened"), qPrintable(line));
        else
            QCOMPARE(line, expected);
    }
};

int main(int argc, char **argv)
{
    // Checked before QCoreApplication or the test runner start, so the child does its one open and
    // exits with none of the test machinery.
    if (argc == 3 && qstrcmp(argv[1], "--open-libmpv") == 0)
        return openInChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication application(argc, argv);
    MpvLibraryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_mpv_library.moc"
