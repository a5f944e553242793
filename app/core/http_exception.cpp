/*
 * Gives each failure kind a readable name and builds the exception's what() text from it, keeping
 * the bare message and any attached response beside it.
 */
#include "core/http_exception.h"

namespace velcarion {

QString HttpException::kindName(Kind kind)
{
    switch (kind) {
    case Kind::BadResponse: return QStringLiteral("bad response");
    case Kind::ConnectTimeout: return QStringLiteral("connection timeout");
    case Kind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case Kind::Connection: return QStringLiteral("connection error");
    case Kind::Cancel: return QStringLiteral("request cancelled");
    case Kind::BadBody: return QStringLiteral("bad body");
    }
    // Reached only for a value outside the six kinds, such as an integer cast to Kind.
    return QStringLiteral("unknown");
}

HttpException::HttpException(Kind kind, QString message, std::optional<HttpResponse> response)
    : std::runtime_error(QStringLiteral("HttpException [%1]: %2").arg(kindName(kind), message).toStdString()),
      m_kind(kind),
      m_message(std::move(message)),
      m_response(std::move(response))
{
}

} // namespace velcarion
