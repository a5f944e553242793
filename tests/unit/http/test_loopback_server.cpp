// The loopback HTTP/1.1 server, spoken to over a plain TCP socket so every byte on the wire shows.

#include "engine/http/byte_range.h"
#include "engine/http/loopback_http_server.h"
#include "support/sanitizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace velcarion;

namespace {

// One raw HTTP exchange as the client saw it.
struct RawAnswer {
    // Stays 0 when no complete head arrives before the time-out or the close, which
    // capsConnections uses to tell that a queued connection was not served.
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    // Taken from the socket state right after the body is read, so it is true only if the close
    // had already been noticed by then.
    bool closed = false; // the server closed the connection
};

// Wraps a plain socket with its own receive buffer: bytes that arrive past the end of one answer
// stay in buffer, so answers to pipelined requests can be read one after another in order.
class RawClient {
public:
    // Blocks up to 5 s for the TCP handshake; a connection still waiting in the server's listen
    // queue counts as connected here, because the kernel completes the handshake before the server
    // accepts it.
    explicit RawClient(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
    }

    // flush pushes the bytes out at once instead of on the next event-loop turn, so several
    // requests given in one call leave as one write.
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // Reads one answer: head, then a body by content-length or chunked, or until the server closes.
    RawAnswer read(int timeoutMs = 5000)
    {
        RawAnswer answer;
        // waitFor yields the offset of the blank line that ends the head, or -1 if it did not
        // arrive before the time-out or the close.
        const qsizetype headEnd = waitFor([&] { return buffer.indexOf("\r\n\r\n"); }, timeoutMs);
        if (headEnd < 0)
            return answer;
        // Splitting on '\n' leaves a '\r' at the end of each line, which trimmed() removes below;
        // the status line "HTTP/1.1 200 OK" gives field 1 = "200", and a missing field gives 0.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        buffer.remove(0, headEnd + 4);
        answer.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            answer.headers.add(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        // Each chunk is a hex size line, CRLF, the data and CRLF. For "3\r\nabc\r\n", lineEnd is 1
        // and size is 3, so 1+2+3+2 = 8 bytes must be buffered before the chunk is taken. The zero
        // chunk removes only "0\r\n\r\n", so this reader expects no trailer lines.
        if (answer.headers.value("transfer-encoding") == "chunked") {
            for (;;) {
                const qsizetype lineEnd = waitFor([&] { return buffer.indexOf("\r\n"); }, timeoutMs);
                if (lineEnd < 0)
                    break;
                // Base 16 parse of the whole size line; a line that is not pure hex parses as 0
                // and ends the loop as if it were the last chunk.
                const qint64 size = buffer.left(lineEnd).toLongLong(nullptr, 16);
                if (waitFor([&] { return buffer.size() >= lineEnd + 2 + size + 2 ? 1 : -1; }, timeoutMs) < 0)
                    break;
                answer.body += buffer.mid(lineEnd + 2, size);
                buffer.remove(0, lineEnd + 2 + size + 2);
                if (size == 0)
                    break;
            }
        } else {
            // Without Content-Length the value is empty and parses as 0, so answers such as 204 or
            // 416 yield an empty body.
            const qint64 length = answer.headers.value("content-length").toLongLong();
            // The result is ignored: after a time-out or an early close, whatever part of the body
            // arrived is returned as the body.
            waitFor([&] { return buffer.size() >= length ? 1 : -1; }, timeoutMs);
            answer.body = buffer.left(length);
            buffer.remove(0, answer.body.size());
        }
        answer.closed = socket.state() != QAbstractSocket::ConnectedState;
        return answer;
    }

    // Also keeps every byte that arrives before the close in buffer, which lets tests inspect what
    // a server sent before hanging up.
    bool waitForClose(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    QTcpSocket socket;
    QByteArray buffer;

private:
    // Polls the event loop, appending socket data each round, until found reports an offset or the
    // peer closes. One last readAll after the wait catches bytes that arrived together with the
    // close, and found is asked again so the answer reflects the final buffer.
    template <typename F>
    qsizetype waitFor(F found, int timeoutMs)
    {
        qsizetype at = -1;
        (void)QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                at = found();
                return at >= 0 || socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
        buffer += socket.readAll();
        return found();
    }
};

// Builds a minimal request: each extra header line must carry its own CRLF, and the final CRLF
// ends the head.
QByteArray get(const QByteArray &target, const QByteArray &extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// Answers 200 and notes that a request got through.
LoopbackHttpServer::Handler notingHandler(bool &called)
{
    // Captures the caller's flag by reference, so that bool must outlive the server using this
    // handler.
    return [&called](const HttpServerRequest &, HttpServerResponder responder) {
        called = true;
        responder.respond(200);
    };
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH and QTEST
// read in the slot of the same name without the suffix.
class LoopbackHttpServerTest : public QObject {
    Q_OBJECT

private slots:
    void resolvesByteRanges_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("contentRange");

        QTest::newRow("no range") << QByteArray() << 10LL << 200 << 0LL << 10LL << QByteArray();
        // Closed range: offset 2, length 5 - 2 + 1 = 4, last byte 5 of 10.
        QTest::newRow("closed range") << QByteArray("bytes=2-5") << 10LL << 206 << 2LL << 4LL << QByteArray("bytes 2-5/10");
        QTest::newRow("open range") << QByteArray("bytes=7-") << 10LL << 206 << 7LL << 3LL << QByteArray("bytes 7-9/10");
        QTest::newRow("last byte") << QByteArray("bytes=9-9") << 10LL << 206 << 9LL << 1LL << QByteArray("bytes 9-9/10");
        // The end 100 is clipped to the last byte 9, so length is 9 - 8 + 1 = 2.
        QTest::newRow("end past total is clipped") << QByteArray("bytes=8-100") << 10LL << 206 << 8LL << 2LL << QByteArray("bytes 8-9/10");
        // A suffix range counts from the end: the last 3 of 10 bytes start at 10 - 3 = 7.
        QTest::newRow("suffix") << QByteArray("bytes=-3") << 10LL << 206 << 7LL << 3LL << QByteArray("bytes 7-9/10");
        QTest::newRow("suffix longer than body") << QByteArray("bytes=-30") << 10LL << 206 << 0LL << 10LL << QByteArray("bytes 0-9/10");
        // A start equal to the total lies past the last byte (9), so nothing can be served and the
        // answer is 416.
        QTest::newRow("start at total") << QByteArray("bytes=10-") << 10LL << 416 << 0LL << 0LL << QByteArray("bytes */10");
        QTest::newRow("start beyond total") << QByteArray("bytes=5000000-") << 4000LL << 416 << 0LL << 0LL << QByteArray("bytes */4000");
        QTest::newRow("empty body") << QByteArray("bytes=0-") << 0LL << 416 << 0LL << 0LL << QByteArray("bytes */0");
        // Offsets past 32 bits: 6000000000 - 5000000000 = 1000000000 bytes remain, checking the
        // arithmetic stays 64-bit.
        QTest::newRow("large offsets") << QByteArray("bytes=5000000000-") << 6000000000LL << 206 << 5000000000LL
                                       << 1000000000LL << QByteArray("bytes 5000000000-5999999999/6000000000");
        // Forms the resolver does not take (reversed, multiple, other units, non-numbers) fall
        // back to a whole 200 answer instead of an error.
        QTest::newRow("reversed is ignored") << QByteArray("bytes=5-2") << 10LL << 200 << 0LL << 10LL << QByteArray();
        QTest::newRow("several ranges are ignored") << QByteArray("bytes=0-1,4-5") << 10LL << 200 << 0LL << 10LL << QByteArray();
        QTest::newRow("other unit is ignored") << QByteArray("items=0-1") << 10LL << 200 << 0LL << 10LL << QByteArray();
        QTest::newRow("garbage is ignored") << QByteArray("bytes=a-b") << 10LL << 200 << 0LL << 10LL << QByteArray();
    }

    void resolvesByteRanges()
    {
        QFETCH(QByteArray, header);
        QFETCH(qint64, total);
        const RangeAnswer answer = resolveByteRange(header, total);
        QTEST(answer.status, "status");
        QTEST(answer.offset, "offset");
        QTEST(answer.length, "length");
        QTEST(answer.contentRange, "contentRange");
    }

    // The same ranges served from memory and from a file, as a client sees them on the wire.
    void servesRangesFromBytesAndFiles_data()
    {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentRange");
        // Every row is generated once per source, the row names prefixed with "bytes" or "file".
        for (bool fromFile : {false, true}) {
            const char *source = fromFile ? "file" : "bytes";
            QTest::addRow("%s: whole", source) << fromFile << QByteArray() << 200 << QByteArray("0123456789") << QByteArray();
            QTest::addRow("%s: middle", source) << fromFile << QByteArray("bytes=3-6") << 206 << QByteArray("3456") << QByteArray("bytes 3-6/10");
            QTest::addRow("%s: rest", source) << fromFile << QByteArray("bytes=8-") << 206 << QByteArray("89") << QByteArray("bytes 8-9/10");
            QTest::addRow("%s: beyond", source) << fromFile << QByteArray("bytes=10-") << 416 << QByteArray() << QByteArray("bytes */10");
        }
    }

    void servesRangesFromBytesAndFiles()
    {
        QFETCH(bool, fromFile);
        QFETCH(QByteArray, range);
        // The temporary directory and the file in it are removed when dir leaves scope at the end
        // of the test.
        QTemporaryDir dir;
        const QString path = dir.filePath("payload.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();

        LoopbackHttpServer server;
        // The handler captures fromFile and path by reference; both live until the test function
        // returns, after the only request has been answered.
        server.setHandler([&](const HttpServerRequest &request, HttpServerResponder responder) {
            if (fromFile)
                responder.respondWithFile(request, path, "video/mp4");
            else
                responder.respondWithBytes(request, "0123456789", "video/mp4");
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        // The Range header is added only when the row has one, so the "whole" rows send a plain
        // GET.
        client.send(get("/lecture", range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n"));
        const RawAnswer answer = client.read();
        QTEST(answer.status, "status");
        QTEST(answer.body, "body");
        QTEST(answer.headers.value("content-range"), "contentRange");
        // For the 416 rows this checks that the announced length is 0 and no body bytes follow.
        QCOMPARE(answer.headers.value("content-length").toLongLong(), answer.body.size());
        QCOMPARE(answer.headers.value("accept-ranges"), QByteArray("bytes"));
    }

    void missingFileIs404()
    {
        LoopbackHttpServer server;
        server.setHandler([](const HttpServerRequest &request, HttpServerResponder responder) {
            // A path that cannot be opened is expected to give a 404 answer.
            responder.respondWithFile(request, "/nonexistent/file.bin");
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/x"));
        QCOMPARE(client.read().status, 404);
    }

    void parsesRequests()
    {
        // Holds copies of every request the handler saw, checked after both answers have come
        // back.
        QList<HttpServerRequest> seen;
        LoopbackHttpServer server;
        server.setHandler([&](const HttpServerRequest &request, HttpServerResponder responder) {
            seen.append(request);
            responder.respond(200, {}, "ok");
        });
        QVERIFY(server.listen());
        QVERIFY(server.port() != 0);
        QCOMPARE(server.baseUrl().toString(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));

        RawClient client(server.port());
        // Two requests in one write on one connection: a body by length, then a chunked body.
        client.send("POST /api/v1/app/notes%20x?subject=Price%20Action&videoId=a%2Bb&empty= HTTP/1.1\r\n"
                    "Host: 127.0.0.1\r\nX-Mixed-Case: Value\r\nContent-Length: 11\r\n\r\nhello world"
                    "PUT /second HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n");
        // Both requests were pipelined on one connection, so two reads return the two answers in
        // order from the same buffer.
        QCOMPARE(client.read().body, QByteArray("ok"));
        QCOMPARE(client.read().body, QByteArray("ok"));
        QCOMPARE(seen.size(), 2);

        QCOMPARE(seen[0].method, QByteArray("POST"));
        // "%20" in the path is decoded to a space.
        QCOMPARE(seen[0].path, QStringLiteral("/api/v1/app/notes x"));
        QCOMPARE(seen[0].queryValue("subject"), QStringLiteral("Price Action"));
        // "%2B" decodes to a literal '+', not to a space.
        QCOMPARE(seen[0].queryValue("videoId"), QStringLiteral("a+b"));
        // "empty=" with no value still appears as a query item.
        QVERIFY(seen[0].query.hasQueryItem("empty"));
        QCOMPARE(seen[0].headers.value("x-mixed-case"), QByteArray("Value"));
        // Header lookup ignores case, whichever case the client sent.
        QCOMPARE(seen[0].headers.value("X-MIXED-CASE"), QByteArray("Value"));
        QCOMPARE(seen[0].body, QByteArray("hello world"));

        QCOMPARE(seen[1].method, QByteArray("PUT"));
        QCOMPARE(seen[1].path, QStringLiteral("/second"));
        // The chunked body is "hello" plus " world"; the ";ext=1" chunk extension is skipped and
        // not added to the data.
        QCOMPARE(seen[1].body, QByteArray("hello world"));
    }

    void answersLaterAndInOrder()
    {
        // The first request is answered after the second arrived; the answers still leave in order.
        LoopbackHttpServer server;
        int requests = 0;
        // The handler runs for both requests before either is answered; each answer is sent 50 ms
        // later from a timer holding a copy of the responder and the request.
        server.setHandler([&](const HttpServerRequest &request, HttpServerResponder responder) {
            ++requests;
            QTimer::singleShot(50, [responder, request]() mutable { responder.respond(200, {}, request.path.toUtf8()); });
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/first") + get("/second"));
        QCOMPARE(client.read().body, QByteArray("/first"));
        QCOMPARE(client.read().body, QByteArray("/second"));
        // Both answers must leave in request order, even though the handler was entered for the
        // second before the first was answered.
        QCOMPARE(requests, 2);
    }

    void framesChunkedBodies()
    {
        LoopbackHttpServer server;
        server.setHandler([](const HttpServerRequest &, HttpServerResponder responder) {
            // Passing no length makes the server frame the body as chunked; an empty write must
            // add no chunk, since a zero-size chunk would end the body early.
            responder.sendHead(200, {{"Content-Type", "text/plain"}}, std::nullopt);
            responder.write("abc");
            responder.write("");
            responder.write("defg");
            responder.finish();
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/c"));
        // Reads the raw bytes instead of using read(), so the exact chunk framing on the wire can
        // be compared.
        QVERIFY(QTest::qWaitFor([&] {
            client.buffer += client.socket.readAll();
            return client.buffer.endsWith("0\r\n\r\n");
        }));
        QVERIFY(client.buffer.contains("Transfer-Encoding: chunked\r\n"));
        QVERIFY(client.buffer.endsWith("\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n"));
    }

    void closesWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("serverKeepsAlive");
        QTest::addColumn<bool>("closed");
        // Columns: the request, whether the handler asks to keep the connection, and whether the
        // connection must end up closed. An HTTP/1.0 request without a keep-alive header is
        // expected to close.
        QTest::newRow("keep-alive") << get("/k") << true << false;
        QTest::newRow("client asks to close") << get("/k", "Connection: close\r\n") << true << true;
        QTest::newRow("server closes") << get("/k") << false << true;
        QTest::newRow("HTTP/1.0") << QByteArray("GET /k HTTP/1.0\r\n\r\n") << true << true;
    }

    void closesWhenAsked()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, serverKeepsAlive);
        LoopbackHttpServer server;
        server.setHandler([&](const HttpServerRequest &, HttpServerResponder responder) {
            responder.setKeepAlive(serverKeepsAlive);
            responder.respond(204);
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(request);
        const RawAnswer answer = client.read();
        QCOMPARE(answer.status, 204);
        QFETCH(bool, closed);
        if (closed)
            QVERIFY(client.waitForClose());
        else
            QCOMPARE(answer.headers.value("connection"), QByteArray("keep-alive"));
    }

    void dropsMidBody()
    {
        LoopbackHttpServer server;
        server.setHandler([](const HttpServerRequest &, HttpServerResponder responder) {
            // Announces 1000 body bytes but writes only 100 before dropping, so the client can
            // tell the body is short from the close.
            responder.sendHead(200, {}, 1000);
            responder.write(QByteArray(100, 'x'));
            responder.drop();
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/d"));
        QVERIFY(client.waitForClose());
        const qsizetype headEnd = client.buffer.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        // The 100 bytes written before drop() still reach the client ahead of the close.
        QCOMPARE(client.buffer.mid(headEnd + 4), QByteArray(100, 'x')); // what was written still arrives
    }

    void refusesMalformedRequests()
    {
        LoopbackHttpServer server;
        bool called = false;
        server.setHandler(notingHandler(called));
        QVERIFY(server.listen());
        RawClient client(server.port());
        // A request line with neither target nor version is refused with 400, the connection
        // closes, and the handler is never entered.
        client.send("NONSENSE\r\n\r\n");
        QCOMPARE(client.read().status, 400);
        QVERIFY(client.waitForClose());
        QVERIFY(!called);
    }

    // Requests the server cannot take safely: each gets its error answer and the connection closes,
    // without the handler seeing anything.
    void refusesUnsafeRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // The prefix has no blank line yet; each row adds its own headers and the CRLF that ends
        // the head.
        const QByteArray post = "POST /outcome HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // Hex 258 is 600, so two of these chunks make 1200 bytes, over the 1000-byte limit.
        const QByteArray chunk600 = "258\r\n" + QByteArray(600, 'c') + "\r\n";
        // Pads the head with 1000-byte filler header lines until it is at least size bytes long,
        // then ends it with the blank line.
        auto head = [](qsizetype size) {
            QByteArray request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            while (request.size() < size)
                request += "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
            return request + "\r\n";
        };

        // The body limit is 1000 bytes in this test.
        QTest::newRow("chunk size 7fffffffffffffff") << post + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nabc" << 413;
        // Forty hex digits exceed 64 bits; the row expects 413, not a wrapped or truncated size.
        QTest::newRow("chunk size of 40 hex digits") << post + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray(40, 'f') + "\r\n" << 413;
        QTest::newRow("Content-Length 10^12") << post + "Content-Length: 1000000000000\r\n\r\n" << 413;
        // Thirty nines also exceed 64 bits, so a parsed length must not wrap to a small value.
        QTest::newRow("Content-Length of 30 digits") << post + "Content-Length: " + QByteArray(30, '9') + "\r\n\r\n" << 413;
        QTest::newRow("chunked body over the limit") << post + "Transfer-Encoding: chunked\r\n\r\n" + chunk600 + chunk600 + "0\r\n\r\n" << 413;
        // Heads over 64 KiB, sent in one write, expect 431.
        QTest::newRow("70 KiB head at once") << head(70 * 1024) << 431;
        QTest::newRow("100 KiB head at once") << head(100 * 1024) << 431;
        // mid(40) drops the start of the request line, so what follows the last chunk is a run of
        // header-like trailer lines over 64 KiB.
        QTest::newRow("trailer over 64 KiB") << post + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + head(70 * 1024).mid(40) << 431;
        QTest::newRow("bad method token") << QByteArray("G(T / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
        QTest::newRow("empty target") << QByteArray("GET  HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
        // A bare LF in the request line must be refused like any other malformed line.
        QTest::newRow("empty target, bare LF") << QByteArray("T  HTTP/1.\n\r\n\r\n") << 400;
        QTest::newRow("bare LF line ends") << QByteArray("GET / HTTP/1.1\nHost: 127.0.0.1\n\n") << 400;
        QTest::newRow("bare CR") << QByteArray("GET / HTTP/1.1\rHost: 127.0.0.1\r\n\r\n") << 400;
        QTest::newRow("target not a path") << QByteArray("GET x HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("missing version") << QByteArray("GET /\r\nHost: 127.0.0.1\r\n\r\n") << 400;
        QTest::newRow("invalid version") << QByteArray("GET / HTTP/1.x\r\n\r\n") << 400;
        QTest::newRow("two spaces") << QByteArray("GET /  HTTP/1.1\r\n\r\n") << 400;
        // A well-formed but unsupported version gets 505 rather than 400.
        QTest::newRow("unsupported version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
        QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n") << 400;
        // A continuation line starting with a space (obsolete line folding) is refused.
        QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n") << 400;
        // Content-Length together with chunked coding leaves the body length ambiguous, so the
        // request is refused.
        QTest::newRow("length and chunked") << post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 400;
        QTest::newRow("two different lengths") << post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" << 400;
        QTest::newRow("negative length") << post + "Content-Length: -1\r\n\r\n" << 400;
        // A transfer coding other than chunked gets 501.
        QTest::newRow("unknown coding") << post + "Transfer-Encoding: gzip\r\n\r\n" << 501;
        QTest::newRow("chunk size not hex") << post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << 400;
        // After 3 data bytes the reader expects CRLF; the extra 'X' makes the request malformed.
        QTest::newRow("chunk without its CRLF") << post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n" << 400;
    }

    void refusesUnsafeRequests()
    {
        QFETCH(QByteArray, request);
        LoopbackHttpServer server;
        // Matches the 1000-byte limit the rows are written against.
        server.setMaxBodySize(1000);
        bool called = false;
        server.setHandler(notingHandler(called));
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(request);
        const RawAnswer answer = client.read();
        QTEST(answer.status, "status");
        // Every refusal announces the close with "Connection: close" and then closes.
        QCOMPARE(answer.headers.value("connection"), QByteArray("close"));
        QVERIFY(client.waitForClose());
        QVERIFY(!called);
    }

    // Up to the limit, bodies of either framing arrive whole; the limit is per server.
    void takesBodiesUpToTheLimit_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("body");
        // Exactly at the limit, so each row checks that a body of 1000 bytes is still taken.
        const QByteArray full(1000, 'b');
        const QByteArray post = "POST /outcome HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        QTest::newRow("by length") << post + "Content-Length: 1000\r\n\r\n" + full << full;
        // Hex 1f4 is 500; the second size line uses leading zeros, upper case and an extension,
        // and a trailer line follows the zero chunk, all of which must be accepted.
        QTest::newRow("chunked") << post + "Transfer-Encoding: chunked\r\n\r\n1f4\r\n" + full.left(500) + "\r\n00001F4;x=y\r\n" +
                                        full.left(500) + "\r\n0\r\nX-Trailer: t\r\n\r\n" << full;
        // An empty line before the request line is tolerated and skipped.
        QTest::newRow("leading empty line") << "\r\n" + post + "Content-Length: 3\r\n\r\nabc" << QByteArray("abc");
    }

    void takesBodiesUpToTheLimit()
    {
        QFETCH(QByteArray, request);
        LoopbackHttpServer server;
        server.setMaxBodySize(1000);
        QByteArray seen;
        server.setHandler([&](const HttpServerRequest &request, HttpServerResponder responder) {
            seen = request.body;
            responder.respond(200);
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(request);
        QCOMPARE(client.read().status, 200);
        QTEST(seen, "body");
    }

    // A request must arrive whole within the request time-out, however steadily its bytes come.
    void closesSlowClients()
    {
        LoopbackHttpServer server;
        // With one byte every 20 ms, only about 300 / 20 = 15 bytes have gone out when the request
        // time-out ends.
        server.setRequestTimeout(300);
        bool called = false;
        server.setHandler(notingHandler(called));
        QVERIFY(server.listen());
        RawClient client(server.port());
        const QByteArray request = get("/slow", "X-Long: " + QByteArray(200, 'x') + "\r\n");
        qsizetype sent = 0;
        QTimer dribble;
        QObject::connect(&dribble, &QTimer::timeout, [&] {
            // Stops writing once the server has closed, so the timer does not write into a dead
            // socket.
            if (sent < request.size() && client.socket.state() == QAbstractSocket::ConnectedState)
                client.send(request.mid(sent++, 1));
        });
        dribble.start(20); // the whole request would take 4 s
        // The 3000 ms read budget is generous against the 300 ms time-out; the server answers 408
        // before closing.
        QCOMPARE(client.read(3000).status, 408);
        QVERIFY(client.waitForClose(3000));
        // Shows the request was never sent whole, so the 408 came from the time-out and not from a
        // finished request.
        QVERIFY(sent < request.size());
        QVERIFY(!called);
    }

    void closesIdleConnections()
    {
        LoopbackHttpServer server;
        // Idle connections close after 200 ms; the silent client below must be closed with no
        // bytes sent to it.
        server.setIdleTimeout(200);
        server.setHandler([](const HttpServerRequest &, HttpServerResponder responder) { responder.respond(204); });
        QVERIFY(server.listen());

        RawClient silent(server.port());
        QVERIFY(silent.waitForClose(3000));
        QVERIFY(silent.buffer.isEmpty());

        // After an answer the connection waits for the next request only as long.
        RawClient answered(server.port());
        answered.send(get("/once"));
        QCOMPARE(answered.read().status, 204);
        QVERIFY(answered.waitForClose(3000));
        // QTRY_COMPARE polls until the server has also freed its side of the closed connections.
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    // While the handler holds the exchange, no time-out applies: a late answer still goes out.
    void lateAnswersAreNotTimedOut()
    {
        LoopbackHttpServer server;
        // Both limits are far shorter than the 400 ms the handler waits before answering.
        server.setRequestTimeout(100);
        server.setIdleTimeout(100);
        server.setHandler([](const HttpServerRequest &, HttpServerResponder responder) {
            QTimer::singleShot(400, [responder]() mutable { responder.respond(200, {}, "late"); });
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/late"));
        const RawAnswer answer = client.read();
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("late"));
    }

    // Connections beyond the cap wait in the listen queue while every open one is being answered;
    // once one waits for its next request, the newcomer takes its place.
    void capsConnections()
    {
        LoopbackHttpServer server;
        server.setMaxConnections(2);
        // Keeps copies of the responders so the two held requests stay unanswered across
        // event-loop turns.
        std::vector<HttpServerResponder> held;
        server.setHandler([&held](const HttpServerRequest &request, HttpServerResponder responder) {
            if (request.path == QLatin1String("/hold"))
                held.push_back(responder);
            else
                responder.respond(200, {}, request.path.toUtf8());
        });
        QVERIFY(server.listen());
        RawClient first(server.port());
        RawClient second(server.port());
        first.send(get("/hold"));
        second.send(get("/hold"));
        // Waits until both held requests have reached the handler, filling the cap of 2.
        QTRY_COMPARE(held.size(), size_t(2));

        RawClient third(server.port());
        third.send(get("/third"));
        // read(500) returns status 0 because no head arrives: the third connection completed its
        // handshake but was not accepted.
        QCOMPARE(third.read(500).status, 0); // not served while both are being answered
        QCOMPARE(server.openConnectionCount(), 2);

        // Once first has its answer it waits for a next request, which lets the queued third take
        // its place and closes first.
        held[0].respond(200, {}, "/first");
        QCOMPARE(first.read().body, QByteArray("/first"));
        QCOMPARE(third.read().body, QByteArray("/third"));
        QVERIFY(first.waitForClose()); // it made room
        // Second (still held) and third are the two open ones.
        QCOMPARE(server.openConnectionCount(), 2);
        held[1].respond(200, {}, "/second");
        QCOMPARE(second.read().body, QByteArray("/second"));
    }

    // However a connection ends, its place goes to the peer waiting for it in the listen queue.
    void endingConnectionAdmitsWaitingPeer_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("handler drops it") << QStringLiteral("drop");
        QTest::newRow("answered with Connection: close") << QStringLiteral("answer and close");
        QTest::newRow("peer hangs up") << QStringLiteral("hang up");
        QTest::newRow("server drops all") << QStringLiteral("drop all");
    }

    void endingConnectionAdmitsWaitingPeer()
    {
        QFETCH(QString, ending);
        LoopbackHttpServer server;
        // A cap of 1, so second waits in the listen queue until first ends.
        server.setMaxConnections(1);
        std::optional<HttpServerResponder> held;
        server.setHandler([&held](const HttpServerRequest &request, HttpServerResponder responder) {
            if (request.path == QLatin1String("/hold"))
                held = responder;
            else
                responder.respond(200, {}, request.path.toUtf8());
        });
        QVERIFY(server.listen());
        auto first = std::make_unique<RawClient>(server.port());
        first->send(get("/hold"));
        QTRY_VERIFY(held.has_value());
        RawClient second(server.port());
        second.send(get("/second"));

        if (ending == QLatin1String("drop")) {
            held->drop();
        } else if (ending == QLatin1String("answer and close")) {
            held->setKeepAlive(false);
            held->respond(204);
        } else if (ending == QLatin1String("hang up")) {
            // Destroying the client closes its socket from the peer side.
            first.reset();
        } else {
            server.dropAllConnections();
        }
        const RawAnswer answer = second.read();
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("/second"));
        // first is null only in the "hang up" row; in every other row its connection must have
        // been closed by the server.
        if (first)
            QVERIFY(first->waitForClose());
    }

    // A responder kept past its server is inert, and the server's end closed the peer's connection.
    void responderOutlivesServer()
    {
        // Holds a copy of the responder that outlives the server it came from.
        std::optional<HttpServerResponder> held;
        auto server = std::make_unique<LoopbackHttpServer>();
        server->setHandler([&held](const HttpServerRequest &, HttpServerResponder responder) { held = responder; });
        QVERIFY(server->listen());
        RawClient client(server->port());
        client.send(get("/hold"));
        QTRY_VERIFY(held.has_value());
        // Destroying the server must close the connection; afterwards the responder reports it is
        // not open, has no pending bytes, and respond and drop have no effect.
        server.reset();
        QVERIFY(!held->isOpen());
        QCOMPARE(held->pendingBytes(), 0);
        held->respond(200, {}, "too late");
        held->drop();
        QVERIFY(client.waitForClose());
        // Nothing reached the client, not even the "too late" answer.
        QVERIFY(client.buffer.isEmpty());
    }

    // At the cap a newcomer closes the connection that has waited longest without a request.
    void admitsNewcomersInPlaceOfTheLongestIdle()
    {
        LoopbackHttpServer server;
        server.setMaxConnections(2);
        server.setHandler([](const HttpServerRequest &request, HttpServerResponder responder) {
            responder.respond(200, {}, request.path.toUtf8());
        });
        QVERIFY(server.listen());
        RawClient first(server.port());
        first.send(get("/a"));
        QCOMPARE(first.read().body, QByteArray("/a"));
        RawClient second(server.port());
        second.send(get("/b"));
        QCOMPARE(second.read().body, QByteArray("/b"));
        // After this exchange second is the connection that has waited longest without a request.
        first.send(get("/a2")); // first is now the more recently active one
        QCOMPARE(first.read().body, QByteArray("/a2"));

        RawClient third(server.port());
        third.send(get("/c"));
        // Admitting third at the cap closes second, the longest idle; first stays usable.
        QCOMPARE(third.read().body, QByteArray("/c"));
        QVERIFY(second.waitForClose());
        first.send(get("/a3"));
        QCOMPARE(first.read().body, QByteArray("/a3"));
    }

    // A new connection that sends nothing is closed after the first-byte limit, long before the idle
    // time-out; one whose request has begun gets the request time-out instead.
    void closesSilentNewcomersSoon()
    {
        LoopbackHttpServer server;
        // The default idle time-out is checked right after to be 30000 ms, so a quick close of the
        // silent client comes from the first-byte limit.
        server.setFirstByteTimeout(200);
        bool called = false;
        server.setHandler(notingHandler(called));
        QVERIFY(server.listen());
        QCOMPARE(server.idleTimeout(), 30000);

        RawClient silent(server.port());
        QVERIFY(silent.waitForClose(5000));
        QVERIFY(silent.buffer.isEmpty());

        RawClient started(server.port());
        // Only part of the request line, without CRLF, so the request has begun but is not
        // complete.
        started.send("GET /late");
        // Since marker opened after started's first bytes were sent, its close shows the
        // first-byte limit has also passed for started, which must still be connected.
        RawClient marker(server.port()); // a silent one opened after the first bytes were sent
        QVERIFY(marker.waitForClose(5000));
        QCOMPARE(started.socket.state(), QAbstractSocket::ConnectedState);
        // Completes the request; the default request time-out leaves room for this, and the
        // handler answers 200.
        started.send(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(started.read().status, 200);
        QVERIFY(called);
    }

    // Peers that only hold connections, silent or dripping a request byte by byte, cannot keep a real
    // request waiting: with the server's own limits (cap, time-outs), it is answered at once.
    void idleAndDrippingPeersDoNotHoldRealRequestsHostage()
    {
        // No limits are set, so the server runs with its default cap and time-outs.
        LoopbackHttpServer server;
        server.setHandler([](const HttpServerRequest &request, HttpServerResponder responder) {
            responder.respond(200, {}, request.path.toUtf8());
        });
        QVERIFY(server.listen());

        std::vector<std::unique_ptr<QTcpSocket>> peers;
        // Opened a few at a time, so none waits out a dropped connection attempt.
        auto open = [&](int count) {
            // Opens count peers in batches of 10, rounding count up to a multiple of 10, waiting
            // up to 1 s for each batch to connect or fail before the next.
            for (int batch = 0; batch < count; batch += 10) {
                const size_t from = peers.size();
                for (int i = 0; i < 10; ++i) {
                    peers.push_back(std::make_unique<QTcpSocket>());
                    peers.back()->connectToHost(QHostAddress::LocalHost, server.port());
                }
                static_cast<void>(QTest::qWaitFor([&] {
                    for (size_t i = from; i < peers.size(); ++i)
                        if (peers[i]->state() != QAbstractSocket::ConnectedState
                            && peers[i]->state() != QAbstractSocket::UnconnectedState)
                            return false;
                    return true;
                }, 1000));
            }
        };
        // Opens 200 silent peers and waits until the server holds as many open connections as its
        // cap allows.
        open(200);
        QTRY_COMPARE(server.openConnectionCount(), server.maxConnections());
        const size_t drippersFrom = peers.size();
        open(100);
        // Each tick writes the next byte of this request to every dripping peer; at one byte per
        // 100 ms a request of over 1000 bytes is never finished within the test.
        const QByteArray partial = get("/drip", "X-Long: " + QByteArray(1000, 'x') + "\r\n");
        int dripped = 0;
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (size_t i = drippersFrom; i < peers.size(); ++i)
                if (peers[i]->state() == QAbstractSocket::ConnectedState)
                    peers[i]->write(partial.mid(dripped, 1));
            // Advances even when no dripping peer is connected, so the byte position tracks
            // elapsed ticks.
            ++dripped;
        });
        drip.start(100);
        // After at least three ticks the server is still full, so the real client below arrives
        // while every slot is held.
        QTRY_VERIFY(dripped >= 3);
        QCOMPARE(server.openConnectionCount(), server.maxConnections());

        // Generous for a loaded machine; the peers above held it for the idle time-out (30 s) before.
        QElapsedTimer clock;
        clock.start();
        RawClient real(server.port());
        real.send(get("/outcome"));
        // The remaining part of a 1000 ms budget measured from just before connecting; std::max
        // keeps the argument from going negative if the budget is already spent.
        const RawAnswer answer = real.read(int(std::max<qint64>(0, 1000 - clock.elapsed())));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("/outcome"));
    }

    // With no descriptor left, accept fails at once every time: the server pauses accepting instead
    // of retrying in a loop, and serves the waiting peer once descriptors are free again.
    void pausesAcceptingWhenDescriptorsRunOut()
    {
        // The sanitizers' run-time tests whether memory is readable through a pipe: with no descriptor
        // left it takes the logger's stream for an object without a type.
        VELCARION_SKIP_WHEN_SANITIZED("uses up the descriptors the sanitizers' run-time needs");
        LoopbackHttpServer server;
        server.setHandler([](const HttpServerRequest &request, HttpServerResponder responder) {
            responder.respond(200, {}, request.path.toUtf8());
        });
        QVERIFY(server.listen());

        // Static, because the message handler below must be a lambda without captures to convert
        // to the QtMessageHandler function pointer, so it can only reach static state.
        static int acceptFailures = 0;
        acceptFailures = 0;
        static QtMessageHandler previous = nullptr;
        // Counts the server's log lines containing "Accepting paused" and passes every other
        // message on to the handler that was installed before.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("Accepting paused")))
                ++acceptFailures;
            else
                previous(type, context, text);
        });
        // Restores the previous handler on every exit, including an early return from a failed
        // check.
        auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previous); });

        // Take every descriptor under a lowered limit, then free three: a client, its accepted
        // peer and a second client fit; the second accept finds none.
        int highest = 0;
        // The highest descriptor number currently open, read from /proc/self/fd.
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs))
            highest = std::max(highest, name.toInt());
        rlimit original{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &original), 0);
        std::vector<int> fillers;
        auto release = [&] {
            for (int fd : fillers)
                ::close(fd);
            fillers.clear();
            setrlimit(RLIMIT_NOFILE, &original);
        };
        // Closes the fillers and restores the original limit on any exit; release is also called
        // by hand below, and a second call finds no fillers left to close.
        auto restore = qScopeGuard(release);
        rlimit low = original;
        // The soft limit is set a few above the highest open descriptor, so the fill loop below
        // ends after a handful of dup calls.
        low.rlim_cur = rlim_t(highest + 8);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        // dup takes the lowest free number each time, so by the time it fails every descriptor
        // under the limit is in use.
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            fillers.push_back(fd);
        auto freeOne = [&] {
            ::close(fillers.back());
            fillers.pop_back();
        };
        for (int i = 0; i < 3; ++i)
            freeOne();

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        // Each connected client uses one descriptor on its side and one more for the accepted
        // peer; the loop stops at the first logged pause, after 20 clients or when no filler is
        // left to free.
        while (acceptFailures == 0 && clients.size() < 20 && !fillers.empty()) {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress::LocalHost, server.port());
            if (!client->waitForConnected(2000)) {
                // Closing one more filler gives the next attempt a descriptor for the client
                // socket.
                freeOne(); // the client found no descriptor itself
                continue;
            }
            clients.push_back(std::move(client));
            // The wait lets the server run its accept (or fail it) before the loop checks
            // acceptFailures again.
            QTest::qWait(50); // lets the server accept (or fail to)
        }
        QVERIFY(acceptFailures > 0);
        const int failuresBefore = acceptFailures;
        QTest::qWait(300);
        // Over 300 ms at most two more pause messages may appear, showing the server does not
        // retry accept in a tight loop.
        QVERIFY2(acceptFailures - failuresBefore <= 2, qPrintable(QString::number(acceptFailures)));

        // With the fillers closed and the limit restored, the peer that was waiting must now be
        // accepted and served.
        release();
        // The last client added is the one connected when the pause was logged.
        QTcpSocket *waiting = clients.back().get();
        waiting->write(get("/after"));
        QVERIFY(QTest::qWaitFor([&] { return waiting->bytesAvailable() > 0 && waiting->peek(1024).contains("/after"); }, 5000));
    }

    // A streamed body is pulled only as fast as the client reads: a reader that stops leaves the
    // producer waiting instead of the whole body piling up in memory.
    void streamsWithBoundedMemory()
    {
        // Announced as the body length, but produced only on demand in pieces the server asks for.
        const qint64 total = 1024LL * 1024 * 1024; // 1 GiB, never held anywhere
        qint64 produced = 0;
        LoopbackHttpServer server;
        server.setHandler([&](const HttpServerRequest &, HttpServerResponder responder) {
            responder.sendHead(200, {}, total);
            responder.stream([&](qint64 maxBytes) {
                // Never produces more than the announced total: the last call returns the
                // remainder, and calls after that return empty arrays.
                const qint64 count = qMin(maxBytes, total - produced);
                produced += count;
                return QByteArray(count, 'z');
            });
        });
        QVERIFY(server.listen());
        RawClient client(server.port());
        // Caps what the client socket takes from the kernel at 64 KiB, so once it stops reading,
        // TCP flow control pushes back to the server.
        client.socket.setReadBufferSize(64 * 1024);
        client.send(get("/big"));
        QVERIFY(QTest::qWaitFor([&] { return produced > 0; }));
        // Give the producer every chance to run ahead while nothing is read.
        QTest::qWait(300);
        const qint64 aheadOfReader = produced;
        // After 300 ms without reading, the producer must have stayed under 64 MiB, far short of
        // the 1 GiB total.
        QVERIFY2(aheadOfReader < 64LL * 1024 * 1024, qPrintable(QString::number(aheadOfReader)));

        // Reading drains it further: the body keeps coming.
        qint64 received = 0;
        QVERIFY(QTest::qWaitFor([&] {
            received += client.socket.readAll().size();
            // Receiving over 1 MiB more than had been produced before reading began shows
            // production resumed once the client drained the data.
            return received > aheadOfReader + 1024 * 1024;
        }, 10000));
        // Even while reading, production keeps within 64 MiB of what the client has received.
        QVERIFY(produced - received < 64LL * 1024 * 1024);
    }

    void answersWithoutHandlerAnd404()
    {
        // No handler is set: requests are expected to get 404.
        LoopbackHttpServer server;
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/nothing"));
        QCOMPARE(client.read().status, 404);
    }

    void dropsAllConnections()
    {
        LoopbackHttpServer server;
        // The responder is discarded unanswered, so the connection stays open until the server
        // closes it.
        server.setHandler([](const HttpServerRequest &, HttpServerResponder) {}); // never answers
        QVERIFY(server.listen());
        RawClient client(server.port());
        client.send(get("/hang"));
        QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 1; }));
        // Must close every open connection, including one with a request still pending, after
        // which the count falls to 0.
        server.dropAllConnections();
        QVERIFY(client.waitForClose());
        QVERIFY(QTest::qWaitFor([&] { return server.openConnectionCount() == 0; }));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the .moc include is needed because the
// Q_OBJECT test class is declared in this .cpp file.
QTEST_GUILESS_MAIN(LoopbackHttpServerTest)
#include "test_loopback_server.moc"
