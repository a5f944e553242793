#pragma once
// Tells transport failures of a QNetworkReply (lost connection, refused, TLS, protocol) apart from
// HTTP statuses, which QNetworkReply also reports as errors but which are answers to us.

#include "core/http_exception.h"

#include <QNetworkReply>

#include <optional>

namespace velcarion {

inline bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400) || error == QNetworkReply::UnknownNetworkError ||
           error == QNetworkReply::UnknownProxyError;
}

inline std::optional<HttpException> transportFailure(QNetworkReply *reply)
{
    if (!reply || !isTransportError(reply->error()))
        return std::nullopt;
    // QNetworkReply files a 400 answer under this protocol error; it is still an answer.
    if (reply->error() == QNetworkReply::ProtocolInvalidOperationError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return std::nullopt;
    return HttpException(HttpException::Kind::Connection, reply->errorString());
}

} // namespace velcarion
