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
    // QNetworkReply files a 400 answer under a protocol error and a 407 answer under a proxy error;
    // both are still answers.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()
        && (reply->error() == QNetworkReply::ProtocolInvalidOperationError
            || (reply->error() == QNetworkReply::ProxyAuthenticationRequiredError && status.toInt() == 407)))
        return std::nullopt;
    return HttpException(HttpException::Kind::Connection, reply->errorString());
}

} // namespace velcarion
