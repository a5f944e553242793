// The application started as the host program starts it (the same window and plugins), reporting
// on stdout, as "<event> <value>" lines:
//   splash <monotonic ns>      the first frame showing the splash
//   login <monotonic ns>       the first frame showing the sign-in screen
//   rss-login <kB>             resident memory once the sign-in screen is shown
//   frame <monotonic ns>       (with --sign-in) the first frame showing the main navigation
//   rss-frame <kB>             (with --sign-in) resident memory with the frame shown and settled
// Arguments: --base-url <origin> (the platform), --sign-in <email> <password>.

#include "app_delegate.h"
#include "main_window.h"

#include "core/settings.h"
#include "engine/engine_view_controller.h"

#include "monotonic_clock.h"

#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTextStream>
#include <QTimer>

#include <functional>

using namespace velcarion;

namespace {


qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void report(const char *event, qint64 value) { QTextStream(stdout) << event << ' ' << value << Qt::endl; }

QObject *currentPage(EngineViewController *controller)
{
    QQuickItem *root = controller->rootItem();
    QObject *stack = root ? root->findChild<QObject *>(QStringLiteral("navigator")) : nullptr;
    return stack ? stack->property("currentItem").value<QObject *>() : nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velcarion"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velcarion Masterclass"));

    const QStringList args = application.arguments();
    SettingsValues settings = Settings::get();
    if (const qsizetype at = args.indexOf(QStringLiteral("--base-url")); at > 0 && at + 1 < args.size())
        settings.platformBaseUrl = args.at(at + 1);
    Settings::override(settings);
    QString email, password;
    if (const qsizetype at = args.indexOf(QStringLiteral("--sign-in")); at > 0 && at + 2 < args.size()) {
        email = args.at(at + 1);
        password = args.at(at + 2);
    }

    AppDelegate delegate(&application);
    MainWindow window(MainWindow::initialFrame());
    window.awakeFromNib();
    EngineViewController *controller = window.viewController();

    // Which page each presented frame shows: read while the scene is synchronised (the GUI thread
    // waits then), reported once the frame is on screen; each page's first frame once.
    QString syncedPage;
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &application,
        [&] {
            QObject *page = currentPage(controller);
            syncedPage = page ? page->objectName() : QString();
        },
        Qt::DirectConnection);
    // Synchronisation and swap of one frame both happen on the render thread, in that order: the
    // swap is timed there and handled on the UI thread afterwards.
    QString reported;
    std::function<void(QString, qint64)> presented = [&](const QString &name, qint64 at) {
        if (name == QLatin1String("splashScreen")) {
            report("splash", at);
        } else if (name == QLatin1String("loginScreen")) {
            report("login", at);
            QTimer::singleShot(500, &application, [&] {
                report("rss-login", residentKb());
                if (email.isEmpty()) {
                    QCoreApplication::quit();
                    return;
                }
                QObject *page = currentPage(controller);
                QObject *state = nullptr;
                for (QObject *child : page ? page->findChildren<QObject *>() : QList<QObject *>())
                    if (QByteArray(child->metaObject()->className()) == "velcarion::LoginScreenState")
                        state = child;
                if (!state) {
                    QCoreApplication::exit(2);
                    return;
                }
                state->setProperty("email", email);
                state->setProperty("password", password);
                QMetaObject::invokeMethod(state, "signInWithEmail");
            });
        } else if (name == QLatin1String("mainNavigationScreen")) {
            report("frame", at);
            QTimer::singleShot(1500, &application, [] {
                report("rss-frame", residentKb());
                QCoreApplication::quit();
            });
        }
    };
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &application,
        [&] {
            const qint64 at = monotonicNs();
            const QString name = syncedPage;
            if (name.isEmpty() || name == reported)
                return;
            reported = name;
            QMetaObject::invokeMethod(&application, [&presented, name, at] { presented(name, at); },
                                      Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    window.show();
    return application.exec();
}
