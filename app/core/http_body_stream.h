#pragma once
// A response body read chunk by chunk. The network stops reading while chunks wait unread, so memory
// stays bounded however long the body is.

#include "engine/task.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

class QNetworkReply;
class QTimer;

namespace velcarion {

class CancelToken;

class HttpBodyStream : public QObject {
    Q_OBJECT
public:
    ~HttpBodyStream() override;

    // The next chunk in order; nothing at the end of the body. Raises HttpException on the receive
    // time-out (no data for that long), cancellation or a lost connection.
    Task<std::optional<QByteArray>> next();

    // Stops reading and closes the connection; later next() calls raise a cancellation.
    void close();

    // The configured wait for the next chunk.
    int receiveTimeoutMs() const { return m_receiveTimeoutMs; }

private:
    friend class HttpClient;
    HttpBodyStream(QNetworkReply *reply, int receiveTimeoutMs, std::shared_ptr<CancelToken> cancelToken);

    void onReadyRead();
    void onFinished();
    void onTimeout();
    void onCancelled();
    void fail(std::exception_ptr error);
    void wake();

    QPointer<QNetworkReply> m_reply;
    QTimer *m_timer = nullptr;
    int m_receiveTimeoutMs = 0;
    std::shared_ptr<CancelToken> m_cancelToken;
    bool m_ended = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

} // namespace velcarion
