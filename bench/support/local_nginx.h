#pragma once
// What the benchmarks share: a local nginx (Debian's nginx-light, installed with apt-get when missing,
// as root) serving a folder on 127.0.0.1 only, as a child of the benchmark with a config of its own,
// and a few process helpers.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velcarion::bench {

constexpr qint64 MiB = 1024 * 1024;

// Prints "<program>: text" and ends the benchmark.
[[noreturn]] void fail(const QString &text);
// Runs program to its end (its output forwarded, or kept in output); its exit code, -1 when it crashed.
int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);
// The nginx program, installed first when there is none.
QString ensureNginx();
// Incompressible-looking bytes from a fast generator, so no layer can shortcut them.
void generateSource(const QString &path, qint64 bytes);
quint16 freeLoopbackPort();
// Whether the two files hold the same bytes.
bool sameContent(const QString &a, const QString &b);

// nginx serving root on 127.0.0.1:port, its config and logs under work; stopped when destroyed.
class LocalNginx {
public:
    LocalNginx(const QString &program, const QString &root, const QString &work, quint16 port);
    ~LocalNginx();
    QString url(const QString &path) const;
    quint16 port() const { return m_port; }

private:
    quint16 m_port;
    QProcess m_process;
};

} // namespace velcarion::bench
