/*
 * Runs an HTTP/1.1 proxy on a loopback port chosen by the system. The constructor starts a
 * detached accept thread, and each accepted client gets a detached thread running serve(). serve()
 * takes a fault, reads the request head, forwards it upstream rewritten, rewrites the answer head,
 * and copies body bytes while applying the cut, reset and pause limits. State is shared by these
 * threads and the public methods under one mutex. Its running counter and idle condition let the
 * destructor raise stopping and wait for every thread. Every wait polls in tickMs steps so that it
 * sees stopping.
 */
#include "support/fault_proxy.h"

#include <algorithm>
#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velcarion::test {

namespace {
constexpr int tickMs = 50;          // how often a waiting thread looks at the stop flag
// A head gives up once more than this has arrived without its terminator. The check runs before
// each recv, so the data can pass it by up to one 16384-byte read.
constexpr int headLimit = 64 * 1024;
} // namespace

struct FaultProxy::State {
    quint16 upstreamPort = 0;
    quint16 port = 0;
    int listener = -1;
    std::atomic<bool> stopping = false;

    std::mutex mutex;
    std::condition_variable idle;
    // Counts the accept thread plus each serve thread still working; the destructor waits for
    // zero.
    int running = 0; // threads still working
    Fault fallback;
    std::deque<Fault> queued;
    std::function<Fault(int)> plan;
    // Counts every fault taken, so it also counts connections that ended before a head arrived.
    int connections = 0;
    int paused = 0;
    // A paused connection records this value and waits until it changes. One resumeSending()
    // releases every connection paused at that moment, and a later pause waits for the next call.
    quint64 resumeGeneration = 0;
    // Request heads as read from the client, before any rewriting.
    QList<QByteArray> heads;

    Fault takeFault()
    {
        std::lock_guard lock(mutex);
        // The index advances even when a queued fault is used. After one queued fault, the plan's
        // first call therefore gets 1.
        const int index = connections++;
        if (!queued.empty()) {
            Fault fault = queued.front();
            queued.pop_front();
            return fault;
        }
        // A set plan wins over the fallback; setFault() clears the plan.
        return plan ? plan(index) : fallback;
    }

    // Waits until fd is ready for events; false when the proxy stops or the wait fails.
    bool waitFor(int fd, short events)
    {
        // Each poll lasts at most tickMs, so a stop is noticed within about 50 ms; EINTR just
        // polls again.
        while (!stopping) {
            pollfd p{fd, events, 0};
            const int ready = ::poll(&p, 1, tickMs);
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    bool sendAll(int fd, const char *data, size_t size)
    {
        while (size > 0) {
            if (!waitFor(fd, POLLOUT))
                return false;
            // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a
            // SIGPIPE for the process.
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return false;
            }
            data += sent;
            size -= size_t(sent);
        }
        return true;
    }

    // Reads until the end of a head ("\r\n\r\n"); what came after it stays in rest.
    std::optional<QByteArray> readHead(int fd, QByteArray &rest)
    {
        QByteArray data;
        char buffer[16384];
        while (data.indexOf("\r\n\r\n") < 0) {
            if (data.size() > headLimit || !waitFor(fd, POLLIN))
                return std::nullopt;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            data.append(buffer, n);
        }
        // The +4 keeps the blank line in the head. For "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody",
        // end is 27 and rest is "body".
        const qsizetype end = data.indexOf("\r\n\r\n") + 4;
        rest = data.mid(end);
        return data.left(end);
    }

    void serve(int client);
    void accept();
};

namespace {

// The head without the fields named in drop, with "Connection: close" added.
QByteArray rewriteHead(const QByteArray &head, const QList<QByteArray> &drop)
{
    // Dropping the last 4 bytes removes the terminator; splitting on '\n' and chopping '\r' gives
    // bare lines.
    QList<QByteArray> lines = head.left(head.size() - 4).split('\n');
    QByteArray out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i > 0) {
            // Names are compared in lower case, so entries in drop must be lower case.
            const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
            // Any existing Connection or Keep-Alive field is removed, so the one added below is
            // the only one.
            if (name == "connection" || name == "keep-alive" || drop.contains(name))
                continue;
        }
        out += line + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

long long lengthOf(const QByteArray &head)
{
    for (const QByteArray &raw : head.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.toLower().startsWith("content-length:")) {
            bool ok = false;
            // 15 is the length of "content-length:". Only the first such field is used, and a
            // missing or unparsable value gives -1.
            const long long value = line.mid(15).trimmed().toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

bool noBody(const QByteArray &head)
{
    // The status is the second space-separated word: "HTTP/1.1 204 No Content" gives "204".
    const QByteArray status = head.split(' ').value(1);
    return status == "204" || status == "304" || status.startsWith('1');
}

void resetClose(int fd)
{
    // Linger on with a zero timeout makes close() send RST and drop unsent data.
    linger option{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    ::close(fd);
}

void orderlyClose(int fd)
{
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace

void FaultProxy::State::serve(int client)
{
    // The fault is taken before the request is read, so a client that never sends a head still
    // uses one up.
    const Fault fault = takeFault();
    int upstream = -1;
    auto finish = [&](bool reset) {
        if (upstream >= 0)
            ::close(upstream);
        reset ? resetClose(client) : orderlyClose(client);
    };

    QByteArray requestRest;
    const std::optional<QByteArray> request = readHead(client, requestRest);
    if (!request) {
        finish(false);
        return;
    }
    {
        std::lock_guard lock(mutex);
        // Heads are recorded before rewriting, so a stripped Range field still shows in
        // requestHeads().
        heads.append(*request);
    }
    QList<QByteArray> dropUp;
    if (fault.stripRange)
        dropUp << "range";

    upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(upstreamPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bytes that arrived after the head in the same reads follow the rewritten head upstream.
    const QByteArray up = rewriteHead(*request, dropUp) + requestRest;
    if (::connect(upstream, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || !sendAll(upstream, up.constData(), size_t(up.size()))) {
        finish(false);
        return;
    }

    QByteArray bodyStart;
    const std::optional<QByteArray> answer = readHead(upstream, bodyStart);
    if (!answer) {
        finish(false);
        return;
    }
    // -1 means the body runs until upstream closes, which the forwarded "Connection: close" lets
    // it do.
    const long long length = noBody(*answer) ? 0 : lengthOf(*answer);
    QList<QByteArray> dropDown;
    // Removing the field changes only what the client sees; the proxy still stops at the upstream
    // length.
    if (fault.stripLength)
        dropDown << "content-length";
    const QByteArray down = rewriteHead(*answer, dropDown);
    if (!sendAll(client, down.constData(), size_t(down.size()))) {
        finish(false);
        return;
    }

    long long sent = 0;
    bool pausedOnce = false;
    QByteArray pending = bodyStart;
    char buffer[256 * 1024];
    for (;;) {
        // The checks run in a fixed order. A complete body ends normally before any fault, and
        // when cutAfter equals resetAfter the orderly close wins.
        if (length >= 0 && sent >= length) {
            finish(false);
            return;
        }
        if (fault.cutAfter >= 0 && sent >= fault.cutAfter) {
            finish(false);
            return;
        }
        if (fault.resetAfter >= 0 && sent >= fault.resetAfter) {
            finish(true);
            return;
        }
        if (fault.pauseAfter >= 0 && sent >= fault.pauseAfter && !pausedOnce) {
            pausedOnce = true;
            quint64 generation = 0;
            {
                std::lock_guard lock(mutex);
                // The generation is captured at the start of the pause, so a resumeSending() call
                // made earlier does not release this connection.
                generation = resumeGeneration;
                ++paused;
            }
            // Holds the rest back; a client that goes away ends the connection.
            bool clientGone = false;
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (resumeGeneration != generation)
                        break;
                }
                // Stopping ends the connection the same way a departed client does.
                if (stopping) {
                    clientGone = true;
                    break;
                }
                pollfd p{client, POLLIN, 0};
                if (::poll(&p, 1, tickMs) > 0) {
                    char probe;
                    // A readable client whose peek gives 0 or an error has closed. Data the client
                    // sends keeps the pause going.
                    if (::recv(client, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
                        clientGone = true;
                        break;
                    }
                }
            }
            {
                std::lock_guard lock(mutex);
                --paused;
            }
            if (clientGone) {
                finish(false);
                return;
            }
        }

        // Each piece stops at the nearest active limit. With cutAfter 65536, sent 60000 and length
        // 1000000, allowed is 5536. pauseAfter drops out once used, since sent is already past it.
        long long allowed = sizeof buffer;
        for (long long limit : {fault.cutAfter, fault.resetAfter, pausedOnce ? -1LL : fault.pauseAfter, length}) {
            if (limit >= 0)
                allowed = std::min(allowed, limit - sent);
        }
        QByteArray piece;
        if (!pending.isEmpty()) {
            // Body bytes read along with the answer head go out first.
            piece = pending.left(allowed);
            pending.remove(0, piece.size());
        } else {
            if (!waitFor(upstream, POLLIN)) {
                finish(false);
                return;
            }
            const ssize_t n = ::recv(upstream, buffer, size_t(allowed), 0);
            if (n <= 0) {
                finish(false);
                return;
            }
            // fromRawData avoids a copy; the piece is sent before buffer is read into again.
            piece = QByteArray::fromRawData(buffer, n);
        }
        if (!sendAll(client, piece.constData(), size_t(piece.size()))) {
            // A failed send to the client ends with RST.
            finish(true);
            return;
        }
        sent += piece.size();
    }
}

void FaultProxy::State::accept()
{
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, tickMs) <= 0)
            continue;
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        {
            std::lock_guard lock(mutex);
            // running is raised before the thread starts, so the destructor cannot see zero while
            // a client is being handed over.
            ++running;
        }
        std::thread([this, client] {
            serve(client);
            std::lock_guard lock(mutex);
            --running;
            idle.notify_all();
        }).detach();
    }
}

// The zeroed port lets the system choose one; getsockname then reads the chosen port. Any failure
// aborts through qFatal.
FaultProxy::FaultProxy(quint16 upstreamPort) : d(std::make_shared<State>())
{
    d->upstreamPort = upstreamPort;
    d->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(d->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(d->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listener, 64) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        qFatal("[FaultProxy] cannot listen on 127.0.0.1");
    d->port = ntohs(address.sin_port);
    {
        std::lock_guard lock(d->mutex);
        ++d->running;
    }
    // The accept thread holds its own reference to State.
    std::thread([state = d] {
        state->accept();
        std::lock_guard lock(state->mutex);
        --state->running;
        state->idle.notify_all();
    }).detach();
}

FaultProxy::~FaultProxy()
{
    // All waits notice stopping within a tick. The destructor then blocks until running reaches
    // zero and closes the listener last.
    d->stopping = true;
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return d->running == 0; });
    ::close(d->listener);
}

quint16 FaultProxy::port() const { return d->port; }

QString FaultProxy::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(d->port); }

void FaultProxy::setFault(const Fault &fault)
{
    std::lock_guard lock(d->mutex);
    d->fallback = fault;
    // Clears any plan, so the fallback applies again.
    d->plan = nullptr;
}

void FaultProxy::queueFault(const Fault &fault)
{
    std::lock_guard lock(d->mutex);
    d->queued.push_back(fault);
}

void FaultProxy::setFaultPlan(std::function<Fault(int connection)> plan)
{
    std::lock_guard lock(d->mutex);
    d->plan = std::move(plan);
}

void FaultProxy::resumeSending()
{
    std::lock_guard lock(d->mutex);
    // Bumping the generation releases every connection paused now.
    ++d->resumeGeneration;
}

int FaultProxy::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return d->connections;
}

QList<QByteArray> FaultProxy::requestHeads() const
{
    std::lock_guard lock(d->mutex);
    return d->heads;
}

int FaultProxy::pausedCount() const
{
    std::lock_guard lock(d->mutex);
    return d->paused;
}

} // namespace velcarion::test
