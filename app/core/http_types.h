#pragma once
// Requests and responses of HttpClient.

#include "core/json.h"
#include "engine/http/http_headers.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velcarion {

class CancelToken;
class HttpBodyStream;

// How the body of an answer is delivered.
enum class ResponseType {
    Json,   // JSON content types decoded into Json, any other content type as UTF-8 text
    Text,   // UTF-8 text, malformed sequences replaced
    Bytes,  // the raw body
    Stream, // chunk by chunk through HttpBodyStream, never decoded
};

struct HttpRequest {
    QByteArray method = "GET";
    QString path;                                // relative to the base address, or absolute
    QList<QPair<QString, QString>> query;        // appended as a URL query
    HttpHeaders headers;                         // merged over the client's default headers
    std::optional<Json> json;                    // sent as JSON text, "application/json"
    std::optional<QByteArray> body;              // sent as is (when json is unset)
    std::optional<ResponseType> responseType;    // the client's default when unset
    std::optional<int> receiveTimeoutMs;         // the client's default when unset
    std::shared_ptr<CancelToken> cancelToken;    // may be null

    // The address the request goes to: path under baseUrl unless path is absolute.
    QUrl resolvedUrl(const QString &baseUrl) const;
};

enum class BodyKind { None, Json, Text, Bytes, Stream };

struct HttpResponse {
    int status = 0;
    QByteArray reason;        // the status line's reason phrase
    HttpHeaders headers;
    QUrl url;

    BodyKind kind = BodyKind::None; // None: empty body (an empty JSON body decodes to nothing)
    Json json;                      // when kind == Json
    QString text;                   // when kind == Text
    QByteArray bytes;               // when kind == Bytes
    std::shared_ptr<HttpBodyStream> stream; // when kind == Stream

    // The body as a JSON object, or nullptr when it is not one.
    const Json *jsonObject() const { return kind == BodyKind::Json && json.is_object() ? &json : nullptr; }
};

} // namespace velcarion
