#pragma once
// A TCP proxy for HTTP/1.1 that breaks the exchange on purpose, put between the application and a
// loopback server (the test server, or nginx in the benchmarks). Each accepted connection carries
// one exchange (the request goes up with "Connection: close") and takes one fault plan:
//
//   FaultProxy proxy(server.port());
//   proxy.queueFault({.cutAfter = 65536});          // the next answer: 64 KiB of body, then a close
//   proxy.setFault({.stripLength = true});          // every answer after it: no Content-Length
//
// Body bytes are counted after the answer's head. The proxy runs on threads of its own, so a test
// may block or spin its event loop while the proxy works.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velcarion::test {

class FaultProxy {
public:
    struct Fault {
        long long cutAfter = -1;   // close the connection (orderly) after this many body bytes
        long long resetAfter = -1; // reset the connection (RST) after this many body bytes
        long long pauseAfter = -1; // stop sending after this many body bytes until resumeSending()
        bool stripRange = false;   // the request goes up without its Range field
        bool stripLength = false;  // the answer comes down without Content-Length (it ends with the close)
    };

    // Forwards to 127.0.0.1:upstreamPort; listens on a free loopback port.
    explicit FaultProxy(quint16 upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    quint16 port() const;
    QString base() const; // "http://127.0.0.1:<port>"
    QString url(const QString &path) const { return base() + path; }

    // The plan of every connection that has no queued plan.
    void setFault(const Fault &fault);
    // The plan of the next connection (queued plans are taken in order, before the default).
    void queueFault(const Fault &fault);
    // A plan chosen per connection (0, 1, ...); replaces the default while set.
    void setFaultPlan(std::function<Fault(int connection)> plan);
    // Paused connections send on.
    void resumeSending();

    int connectionCount() const;
    // The request heads as the client sent them, in order.
    QList<QByteArray> requestHeads() const;
    // How many connections are paused right now.
    int pausedCount() const;

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace velcarion::test
