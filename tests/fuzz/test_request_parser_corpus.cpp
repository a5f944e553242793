// Replays the request parser's fuzz corpus in every build: through the parser (whole, byte by byte,
// in pieces; with the server's limits and the fuzzer's small ones), then over a real connection,
// where every input must end in an answer or a close within the server's time-outs.

#include "engine/http/loopback_http_server.h"
#include "corpus_rows.h"
#include "request_parser_driver.h"

#include <QTcpSocket>
#include <QtTest>

using namespace velcarion;

class RequestParserCorpusTest : public QObject {
    Q_OBJECT

private slots:
    void replays_data() { fuzz::addCorpusRows(QStringLiteral("http_request_parser")); }

    void replays()
    {
        QFETCH(QByteArray, input);
        for (const HttpRequestLimits &limits : {HttpRequestLimits{}, fuzz::smallLimits()}) {
            for (const qsizetype piece : {input.size() + 1, qsizetype(1), qsizetype(7)}) {
                const fuzz::DriveOutcome outcome = fuzz::driveRequestParser(input, piece, limits);
                QVERIFY2(outcome.fault.isEmpty(), qPrintable(outcome.fault));
            }
        }

        LoopbackHttpServer server;
        server.setRequestTimeout(300);
        server.setIdleTimeout(300);
        server.setHandler([](const HttpServerRequest &request, HttpServerResponder responder) {
            responder.respond(200, {}, QByteArray::number(request.body.size()));
        });
        QVERIFY(server.listen());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(input);
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000));
        received += socket.readAll();
        if (!received.isEmpty())
            QVERIFY2(received.startsWith("HTTP/1.1 "), received.left(80).constData());
    }
};

QTEST_GUILESS_MAIN(RequestParserCorpusTest)
#include "test_request_parser_corpus.moc"
