// The program Velcarion as the user starts it: it opens its window with the splash, keeps its
// preferences in the XDG config folder, and ends as soon as its window is closed.
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The process that owns window, from the _NET_WM_PID property Qt sets (0 when it has none).
qint64 windowPid(Display *display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None
        || XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                              &data) != Success
        || !data)
        return 0;
    const qint64 pid = count == 1 && format == 32 ? qint64(*reinterpret_cast<unsigned long *>(data)) : 0;
    XFree(data);
    return pid;
}

// The window named title of process pid, searched depth-first from root. Other tests may show
// windows of the same name on the same display at the same time.
Window findWindow(Display *display, Window root, const char *title, qint64 pid)
{
    char *name = nullptr;
    if (XFetchName(display, root, &name) && name) {
        const bool match = qstrcmp(name, title) == 0 && windowPid(display, root) == pid;
        XFree(name);
        if (match)
            return root;
    }
    Window rootReturn, parent;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = findWindow(display, children[i], title, pid);
    if (children)
        XFree(children);
    return found;
}

// The middle of the first white bar at least minWidth pixels long that window shows (the sign-in
// screen's Google button on its dark page), or a null point.
QPoint whiteBar(Display *display, Window window, int minWidth)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return {};
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    QPoint found;
    for (int y = 0; y < attributes.height && found.isNull(); y += 2) {
        // On the page's dark ground (a window not drawn yet can be white all over).
        if ((XGetPixel(image, 2, y) & 0xFFFFFF) != 0x0D1117)
            continue;
        int run = 0;
        for (int x = 0; x < attributes.width && found.isNull(); ++x) {
            run = (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF ? run + 1 : 0;
            if (run >= minWidth)
                found = QPoint(x - run / 2, y + 6);
        }
    }
    XDestroyImage(image);
    return found;
}

// What a window manager sends when the user clicks the window's close button.
void requestClose(Display *display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
} // namespace

class HostProcessTest : public QObject {
    Q_OBJECT
private slots:
    void closingTheWindowEndsTheProcess()
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            QSKIP("no X display (run under xvfb-run)");
        // Other tests' windows come and go while the tree is walked; Xlib's default handler would end
        // this process on the first BadWindow and leave the program running.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });

        QTemporaryDir home;
        QProcess program;
        start(program, home);

        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(display, DefaultRootWindow(display), "Velcarion Masterclass", program.processId())),
                                 15000);
        // The entry ran: the device fingerprint is stored in the preferences file of the config folder.
        auto storedFingerprint = [&] {
            const QDir config(home.filePath("config"));
            const QStringList files = config.entryList({"*.ini"}, QDir::Files);
            if (files.size() != 1)
                return QString();
            return QSettings(config.filePath(files.first()), QSettings::IniFormat)
                .value("device_persistent_fingerprint")
                .toString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!storedFingerprint().isEmpty(), 15000);

        requestClose(display, window);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        XCloseDisplay(display);
        // Video drawn through OpenGL needs the program's contexts shared; the plugin says when not.
        const QByteArray output = program.readAll();
        QVERIFY2(!output.contains("[VideoOutputPlugin]"), output.constData());
    }

    // A Google sign-in waiting for the browser when the window closes ends with it: the program
    // still exits normally.
    void closingTheWindowDuringGoogleSignInEndsTheProcess()
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            QSKIP("no X display (run under xvfb-run)");
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        // The program reads its Google client identifier from the build, as this test does; without
        // one its sign-in ends at once with an error and nothing waits for the browser.
        if (velcarion::Settings::defaults().googleClientId.isEmpty()) {
            XCloseDisplay(display);
            QSKIP("the program is built without a Google client identifier (scripts/emulator_options.sh gives one)");
        }

        // The browser: an xdg-open that only notes the address it was asked to open.
        QTemporaryDir home;
        const QString bin = home.filePath("bin");
        const QString opened = home.filePath("opened.txt");
        QVERIFY(QDir().mkpath(bin));
        QFile script(QDir(bin).filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(opened).toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);

        QProcess program;
        start(program, home, bin);
        Window window = 0;
        QTRY_VERIFY_WITH_TIMEOUT((window = findWindow(display, DefaultRootWindow(display), "Velcarion Masterclass", program.processId())),
                                 15000);
        // No session: the sign-in screen with the white "Sign in with Google", clicked with X input
        // (xdotool) on the raised window.
        // Kept from the look that found it: QTRY_VERIFY looks once more after its wait, and a frame
        // being drawn at that moment would read as no button.
        QPoint button;
        QVERIFY(QTest::qWaitFor([&] { return !(button = whiteBar(display, window, 200)).isNull(); }, 60000));
        const QString id = QString::number(window);
        QCOMPARE(QProcess::execute("xdotool", {"windowraise", id, "mousemove", "--window", id, QString::number(button.x()),
                                               QString::number(button.y()), "click", "1"}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(opened), 15000);
        QFile address(opened);
        QVERIFY(address.open(QIODevice::ReadOnly));
        QVERIFY2(address.readAll().contains("code_challenge="), "the Google sign-in page was asked for");

        requestClose(display, window);
        QVERIFY(program.waitForFinished(10000));
        XCloseDisplay(display);
        const QByteArray output = program.readAll();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, output.constData());
    }

private:
    // Starts the program with a home folder of its own (and, when given, a folder of programs first
    // on its PATH).
    static void start(QProcess &program, const QTemporaryDir &home, const QString &programsFirst = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (!programsFirst.isEmpty())
            env.insert("PATH", programsFirst + ":" + env.value("PATH"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QDir(QCoreApplication::applicationDirPath()).filePath("Velcarion"));
        QVERIFY(program.waitForStarted());
    }
};

QTEST_GUILESS_MAIN(HostProcessTest)
#include "test_host_process.moc"
