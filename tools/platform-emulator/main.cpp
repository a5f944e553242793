// velcarion-platform-emulator: serves the platform, the site, Google sign-in and the payment gateway
// on 127.0.0.1 for the run command and the end-to-end tests.

#include "platform_emulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

using velcarion::emulator::EmulatorOptions;
using velcarion::emulator::PlatformEmulator;

namespace {

// A socket pair carries a signal into the event loop: the handler writes to index 1 and a notifier
// reads index 0.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // A signal handler may only do async-signal-safe work, so it writes one byte and leaves
    // quitting to the event loop.
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT/SIGTERM end the event loop, so that the state file is complete when the process ends.
void quitOnSignals(QCoreApplication &app)
{
    // If the pair cannot be made, no handlers are installed. SIGINT and SIGTERM then keep their
    // default action and end the process without the save that follows exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    // The notifier fires in the main thread when the byte arrives; it is parented to app, so it
    // lives as long as the application.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    // The handlers are installed only after the pair exists, so onSignal never writes to -1.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velcarion-platform-emulator"));

    EmulatorOptions defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the Velcarion platform, its site, Google sign-in and the payment gateway. "
        "Listens on 127.0.0.1 only."));
    parser.addHelpOption();
    const QCommandLineOption port({"p", "port"}, "Port on 127.0.0.1 (0: any free port).", "port",
                                  QString::number(defaults.port));
    const QCommandLineOption media("media-dir", "Folder of the lecture files (<module>_<id>.mp4).", "dir",
                                   "data/demo-media");
    const QCommandLineOption stateFile("state-file", "JSON file that keeps the state between runs "
                                       "(default: in memory only).", "file");
    const QCommandLineOption publicUrl("public-url", "Origin written into absolute addresses.", "url");
    const QCommandLineOption email("demo-email", "E-mail of the demo account.", "email", defaults.demoEmail);
    const QCommandLineOption password("demo-password", "Password of the demo account.", "password",
                                      defaults.demoPassword);
    const QCommandLineOption notEnrolled("demo-not-enrolled", "Start the demo account without course access.");
    const QCommandLineOption keyId("gateway-key-id", "The payment gateway key the checkout accepts.", "key",
                                   defaults.gatewayKeyId);
    const QCommandLineOption clientId("google-client-id", "The only Google client id accepted (default: any).",
                                      "id");
    const QCommandLineOption latest("latest-version", "Version announced by /downloads/version.json.", "version",
                                    defaults.latestVersion);
    const QCommandLineOption build("latest-build", "Build announced by /downloads/version.json.", "build",
                                   QString::number(defaults.latestBuild));
    const QCommandLineOption changelog("changelog", "Change log announced by /downloads/version.json.", "text");
    const QCommandLineOption rate("lecture-rate", "Bytes per second for lecture files and streams (0: full speed).",
                                  "bytes", "0");
    parser.addOptions({port, media, stateFile, publicUrl, email, password, notEnrolled, keyId, clientId, latest, build,
                       changelog, rate});
    // process handles --help and unknown options itself and exits the program in those cases.
    parser.process(app);

    EmulatorOptions options;
    bool ok = false;
    // toUInt fails on negative or non-numeric text. Together with the range check, a bad port
    // exits with status 2 before anything starts, while a failed start exits with status 1.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        qWarning() << "[PlatformEmulator] --port needs a number from 0 to 65535";
        return 2;
    }
    options.port = quint16(portValue);
    options.mediaDir = parser.value(media);
    options.stateFile = parser.value(stateFile);
    options.publicUrl = parser.value(publicUrl);
    options.demoEmail = parser.value(email);
    options.demoPassword = parser.value(password);
    options.demoEnrolled = !parser.isSet(notEnrolled);
    options.gatewayKeyId = parser.value(keyId);
    options.googleClientId = parser.value(clientId);
    options.latestVersion = parser.value(latest);
    // The build and the rate are not checked: text that is not a number reads as 0, and a rate of
    // 0 sends at full speed.
    options.latestBuild = parser.value(build).toInt();
    options.changelog = parser.value(changelog);
    options.lectureBytesPerSecond = parser.value(rate).toLongLong();

    PlatformEmulator emulator(options);
    if (!emulator.start())
        return 1;
    // Signals are wired up only after the server has started.
    quitOnSignals(app);
    const int code = app.exec();
    // The state is saved after the loop ends, which is why a signal has to quit the loop rather
    // than end the process.
    emulator.state().save();
    return code;
}
