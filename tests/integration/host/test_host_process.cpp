// The program Velcarion as the user starts it: it opens its window with the splash, keeps its
// preferences in the XDG config folder, and ends as soon as its window is closed.
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QDir(QCoreApplication::applicationDirPath()).filePath("Velcarion"));
        QVERIFY(program.waitForStarted());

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
};

QTEST_GUILESS_MAIN(HostProcessTest)
#include "test_host_process.moc"
