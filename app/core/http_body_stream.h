#pragma once
// A response body read chunk by chunk. The reply lives on the network thread (NetworkThread), which
// gathers the body into chunks of up to chunkSize and hands them over as few events; it reads from the
// reply only while fewer than queueLimit bytes wait for the reader, and the reply's own buffer is
// bounded, so memory stays bounded however long the body is and however slow the reader.

#include "core/http_types.h"
#include "engine/task.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>

#include <memory>
#include <optional>

namespace velcarion {

class CancelToken;

class HttpBodyStream : public QObject {
    Q_OBJECT
public:
    ~HttpBodyStream() override;

    // The next chunk in order; nothing at the end of the body. Raises HttpException on the receive
    // time-out (no data for that long while the reader wants more), cancellation or a lost
    // connection. Data that arrived before a lost connection or a time-out is delivered first.
    Task<std::optional<QByteArray>> next();

    // Stops reading and closes the connection; a later next() raises a cancellation.
    void close();

    // The most the reply buffers, and the most that waits for the reader beside it.
    static constexpr qint64 replyBufferSize = 1024 * 1024;
    static constexpr qint64 queueLimit = 2 * 1024 * 1024;
    // The largest chunk next() returns.
    static constexpr qint64 chunkSize = 1024 * 1024;
    // A chunk smaller than chunkSize waits at most this long after the previous one, so a slow body
    // still arrives promptly while a fast one costs the reader one event per chunkSize.
    static constexpr int gatherMs = 20;

private:
    friend class HttpClient;
    struct Setup {
        QNetworkRequest request;
        QByteArray method;
        QByteArray body;
        int connectTimeoutMs = 0;
        int receiveTimeoutMs = 0;
    };
    // Sends the request on the network thread.
    HttpBodyStream(Setup setup, std::shared_ptr<CancelToken> cancelToken);
    // The answer's head once it arrived; raises the failure that came instead.
    Task<HttpResponse> head();

    struct State;
    std::shared_ptr<State> d;
};

} // namespace velcarion
