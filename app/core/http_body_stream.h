#pragma once
// A response body read chunk by chunk. The network stops reading while received data waits unread
// (the reply's read buffer is bounded), so memory stays bounded however long the body is.

#include "engine/task.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

class QNetworkReply;

namespace velcarion {

class CancelToken;

class HttpBodyStream : public QObject {
    Q_OBJECT
public:
    ~HttpBodyStream() override;

    // The next chunk in order; nothing at the end of the body. Raises HttpException on the receive
    // time-out (no data for that long while waiting), cancellation or a lost connection. Data that
    // arrived before a lost connection is delivered first.
    Task<std::optional<QByteArray>> next();

    // Stops reading and closes the connection; a later next() raises a cancellation.
    void close();

    // The most the network buffers ahead of the reader.
    static constexpr qint64 bufferSize = 2 * 1024 * 1024;
    // The largest chunk next() returns: taking a chunk costs the UI thread time that grows with it
    // (a copy, and on a busy machine page faults), so one chunk of many transfers at once stays short.
    static constexpr qint64 chunkSize = 1024 * 1024;

private:
    friend class HttpClient;
    HttpBodyStream(QNetworkReply *reply, int receiveTimeoutMs, std::shared_ptr<CancelToken> cancelToken);

    struct State;
    std::shared_ptr<State> d;
};

} // namespace velcarion
