#pragma once
// A small HTTP client over QNetworkAccessManager: base address, connect and receive time-outs, default
// headers, a status-acceptance rule, asynchronous request/response/error hooks, cancel tokens and
// JSON, text, byte or streamed bodies. Certificates are always verified.

#include "core/http_exception.h"
#include "core/http_types.h"
#include "engine/task.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace velcarion {

struct HttpClientOptions {
    QString baseUrl;                 // no trailing slash; paths are appended to it
    int connectTimeoutMs = 15000;    // the longest wait for the connection
    int receiveTimeoutMs = 30000;    // the longest wait for the head, then between two chunks; 0 = none
    HttpHeaders headers;             // sent with every request
    std::function<bool(int status)> validateStatus = [](int status) { return status >= 200 && status < 300; };
    ResponseType responseType = ResponseType::Json;
};

// Each hook receives what passes and hands it on (possibly changed). A hook may await.
struct HttpHooks {
    std::function<Task<HttpRequest>(HttpRequest)> onRequest;
    std::function<Task<HttpResponse>(HttpResponse)> onResponse;  // every accepted answer
    std::function<Task<void>(const HttpException &)> onError;    // every failure, before it is raised
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options, QObject *parent = nullptr);
    ~HttpClient() override;

    // The configuration; changing it affects later requests (tests shorten the time-outs here).
    HttpClientOptions &options() { return m_options; }
    const HttpClientOptions &options() const { return m_options; }

    // Hooks run in the order added: request hooks before sending, response hooks on an accepted
    // answer, error hooks on a failure.
    void addHooks(HttpHooks hooks);

    // Completes with the accepted answer (for streamed bodies: once the head arrived); raises HttpException.
    Task<HttpResponse> request(HttpRequest request);
    Task<HttpResponse> get(QString path, HttpRequest request = {});
    Task<HttpResponse> post(QString path, std::optional<Json> json, HttpRequest request = {});

    // JSON bodies of this size or more decode on the thread pool; smaller ones on the calling thread.
    static constexpr qint64 backgroundDecodeThreshold = 51200;

    // Test seam: called on the decoding thread with the body's measured size and whether that thread
    // is the application's main thread. Changes nothing else.
    using DecodeObserver = std::function<void(qint64 size, bool onMainThread)>;
    static void setDecodeObserver(DecodeObserver observer);

private:
    // The network request and body of a request, once it may go out.
    struct Outgoing;

    Task<HttpResponse> send(HttpRequest request);
    // Raises when the request is already cancelled or its address is no http(s) one.
    Outgoing prepare(const HttpRequest &request) const;
    bool accepts(int status) const;
    // Completes once the head arrived; the body is read from the response's stream.
    Task<HttpResponse> sendStreamed(HttpRequest request);
    Task<HttpResponse> sendBuffered(HttpRequest request);

    HttpClientOptions m_options;
    QList<HttpHooks> m_hooks;
    QNetworkAccessManager *m_manager = nullptr;
};

} // namespace velcarion
