/*
 * Gives the benchmarks a local HTTP server and the helpers around it. ensureNginx finds or
 * installs the nginx binary, generateSource writes a file to serve, freeLoopbackPort picks a port,
 * and LocalNginx starts nginx on that port with a config generated under a work folder. The
 * constructor returns only once the port accepts connections, and the destructor stops the
 * process, so a LocalNginx's lifetime bounds the server's. sameContent compares a copy with its
 * source byte for byte. Every failure goes through fail, which ends the process with status 1.
 */
#include "local_nginx.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace velcarion::bench {

void fail(const QString &text)
{
    // applicationFilePath needs a QCoreApplication, so without one the fixed name "bench" is
    // printed instead.
    const QString program = QCoreApplication::instance() ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                                         : QStringLiteral("bench");
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(text));
    std::exit(1);
}

int run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    // Without output, the child's stdout and stderr go straight to the benchmark's own streams;
    // with output they are kept apart so that only stdout is captured.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedChannels);
    process.start(program, arguments);
    // -1 waits with no time limit. A program that cannot be started gives -1, the same value as a
    // crash.
    if (!process.waitForStarted(-1))
        return -1;
    process.waitForFinished(-1);
    if (output)
        *output = process.readAllStandardOutput();
    // A crash gives -1 rather than whatever exit code QProcess holds.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {
QString findNginx()
{
    // When folders are given, only these three are searched and PATH is not, so a copy elsewhere
    // is not found.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                           QStringLiteral("/usr/bin")});
}
} // namespace

QString ensureNginx()
{
    QString nginx = findNginx();
    if (!nginx.isEmpty())
        return nginx;
    // Only root may install the package; fail does not return.
    if (geteuid() != 0)
        fail(QStringLiteral("nginx is missing and only root can install nginx-light"));

    std::printf("installing nginx-light with apt-get...\n");
    // Debian starts an installed service unless policy-rc.d says no; that nginx would listen on every
    // interface, so the refusal is put in place for the install when the system has none.
    const QString policy = QStringLiteral("/usr/sbin/policy-rc.d");
    // A policy file that is already present is left alone and is not removed afterwards.
    const bool ownPolicy = !QFile::exists(policy);
    if (ownPolicy) {
        QFile file(policy);
        // Exit status 101 is what Debian's invoke-rc.d reads as "action forbidden", so the
        // package's service is not started.
        if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 101\n") < 0)
            fail(QStringLiteral("cannot write %1").arg(policy));
        file.close();
        // Mode 0755; invoke-rc.d can only run the script if it is executable.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                            | QFileDevice::ExeOther);
    }
    // Keeps apt and debconf from asking questions, since nothing answers on stdin.
    qputenv("DEBIAN_FRONTEND", "noninteractive");
    const QStringList install{QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("-q"),
                              QStringLiteral("--no-install-recommends"), QStringLiteral("nginx-light")};
    int code = run(QStringLiteral("apt-get"), install);
    // After a first failure the package lists are refreshed once and the install is tried a second
    // time; the result of the update itself is not checked.
    if (code != 0) {
        run(QStringLiteral("apt-get"), {QStringLiteral("update"), QStringLiteral("-q")});
        code = run(QStringLiteral("apt-get"), install);
    }
    // Removed whether or not the install worked, and before fail can end the process.
    if (ownPolicy)
        QFile::remove(policy);
    // Looked up again rather than trusting apt-get's status alone, because the binary must also
    // land in one of the searched folders.
    nginx = findNginx();
    if (code != 0 || nginx.isEmpty())
        fail(QStringLiteral("apt-get could not install nginx-light"));
    return nginx;
}

void generateSource(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot create %1").arg(path));
    // A single 8 MiB buffer, refilled before each write.
    std::vector<quint64> block(8 * MiB / sizeof(quint64));
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < bytes;) {
        for (quint64 &word : block) {
            // One shift-and-xor step per word. The fixed starting state means a given size always
            // yields the same bytes.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The last write is cut to what remains: 20 MiB is written as 8, 8 and 4 MiB, and the
        // final 4 MiB is the first half of a freshly filled block.
        const qint64 count = std::min<qint64>(bytes - written, qint64(block.size() * sizeof(quint64)));
        if (file.write(reinterpret_cast<const char *>(block.data()), count) != count)
            fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        written += count;
    }
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose an unused port. The probe's socket closes when probe is
    // destroyed at return, which leaves the port free.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        fail(QStringLiteral("no free port on 127.0.0.1"));
    return probe.serverPort();
}

bool sameContent(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    // Files of different sizes answer false without being read, and a file that cannot be opened
    // also counts as different.
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
        return false;
    while (!first.atEnd()) {
        // Both files are read in step; because the sizes are equal, each pair of chunks covers the
        // same offsets.
        if (first.read(8 * MiB) != second.read(8 * MiB))
            return false;
    }
    return true;
}

// The config is rewritten on each construction. logs and tmp are created first because the config
// points the error log and request body files there.
LocalNginx::LocalNginx(const QString &program, const QString &root, const QString &work, quint16 port) : m_port(port)
{
    for (const char *sub : {"logs", "tmp"})
        QDir(work).mkpath(QString::fromLatin1(sub));
    const QString config = work + QStringLiteral("/nginx.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1").arg(config));
    QByteArray text;
    // nginx started as root otherwise switches its worker to another user.
    if (geteuid() == 0)
        text += "user root;\n"; // the folders are private to this user
    text += "worker_processes 1;\n"
            "daemon off;\n"
            "pid " + work.toUtf8() + "/nginx.pid;\n"
            "error_log " + work.toUtf8() + "/logs/error.log warn;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  access_log off;\n"
            "  sendfile on;\n"
            "  tcp_nopush on;\n"
            "  client_body_temp_path " + work.toUtf8() + "/tmp;\n"
            "  types { application/octet-stream enc; }\n"
            "  server {\n"
            "    listen 127.0.0.1:" + QByteArray::number(port) + ";\n"
            "    root " + root.toUtf8() + ";\n"
            "  }\n"
            "}\n";
    file.write(text);
    file.close();

    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // -p sets the prefix, -e the error log used before the config is read, and -c the config, so
    // paths stay under work instead of the system defaults.
    m_process.start(program, {QStringLiteral("-p"), work, QStringLiteral("-e"),
                              work + QStringLiteral("/logs/error.log"), QStringLiteral("-c"), config});
    if (!m_process.waitForStarted(10000))
        fail(QStringLiteral("nginx did not start"));
    QElapsedTimer clock;
    clock.start();
    // Readiness is polled: each try waits up to 200 ms for a connection and then sleeps 50 ms, for
    // at most 10 s in all.
    while (clock.elapsed() < 10000) {
        // An nginx that has already exited fails here at once instead of waiting out the loop.
        if (m_process.state() == QProcess::NotRunning)
            fail(QStringLiteral("nginx ended at once; see %1/logs/error.log").arg(work));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return;
        QThread::msleep(50);
    }
    fail(QStringLiteral("nginx does not answer on port %1").arg(port));
}

LocalNginx::~LocalNginx()
{
    // A terminate request comes first; if nginx has not ended within 5 s it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString LocalNginx::url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

} // namespace velcarion::bench
