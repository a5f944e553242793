#pragma once
// Feeds bytes to the loopback server's request parser the way a connection does (a piece at a
// time, never more than the parser has room for) and checks what must hold for any input: each
// step ends, memory stays within the parser's bound, and the parser never waits for bytes it has
// no room to take. Shared by the fuzzer and the corpus replay test.
//
// An input is one connection's bytes, as sent: corpus files are plain requests.

#include "engine/http/http_request_parser.h"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace velcarion::fuzz {

struct DriveOutcome {
    int requests = 0;     // requests parsed whole
    int errorStatus = 0;  // the error answered, 0 when none
    QString fault;        // set when an invariant broke
};

// Small limits, so the fuzzer reaches them with short inputs.
inline HttpRequestLimits smallLimits()
{
    HttpRequestLimits limits;
    limits.maxHeadSize = 2048;
    limits.maxBodySize = 1024;
    return limits;
}

inline DriveOutcome driveRequestParser(const QByteArray &input, qsizetype pieceSize, HttpRequestLimits limits)
{
    DriveOutcome outcome;
    HttpRequestParser parser(limits);
    qsizetype offset = 0;
    // Every round either takes bytes or ends a request; more rounds than that is a loop.
    const qsizetype maxRounds = 2 * (input.size() / std::max<qsizetype>(1, pieceSize)) + 2 * input.size() + 16;
    for (qsizetype round = 0; round < maxRounds; ++round) {
        const qint64 room = parser.room();
        if (room > 0 && offset < input.size()) {
            const qsizetype take = std::min<qsizetype>({pieceSize, input.size() - offset, room});
            parser.append(input.mid(offset, take));
            offset += take;
        }
        const HttpRequestParser::Result result = parser.parse();
        if (parser.bufferedBytes() > parser.memoryBound()) {
            outcome.fault = QStringLiteral("holds %1 bytes, over its bound").arg(parser.bufferedBytes());
            return outcome;
        }
        switch (result) {
        case HttpRequestParser::Result::Error:
            outcome.errorStatus = parser.errorStatus();
            if (outcome.errorStatus < 400 || outcome.errorStatus > 599)
                outcome.fault = QStringLiteral("error status %1").arg(outcome.errorStatus);
            return outcome;
        case HttpRequestParser::Result::Request: {
            const HttpServerRequest request = parser.takeRequest();
            if (request.body.size() > limits.maxBodySize) {
                outcome.fault = QStringLiteral("a body of %1 bytes passed the limit").arg(request.body.size());
                return outcome;
            }
            ++outcome.requests;
            break;
        }
        case HttpRequestParser::Result::NeedMore:
            if (parser.room() == 0) {
                outcome.fault = QStringLiteral("waits for more with no room left");
                return outcome;
            }
            if (offset >= input.size())
                return outcome; // the rest would never come: the connection's time-out ends it
            break;
        }
    }
    outcome.fault = QStringLiteral("did not end within %1 rounds").arg(maxRounds);
    return outcome;
}

} // namespace velcarion::fuzz
