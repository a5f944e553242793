#pragma once
// The failure HttpClient raises. what() is its text form (the error text shown by ApiResponse).

#include "core/http_types.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace velcarion {

class HttpException : public std::runtime_error {
public:
    enum class Kind {
        BadResponse,    // a status the acceptance rule refuses (the response is attached)
        ConnectTimeout, // no connection within the connect time-out
        ReceiveTimeout, // no head, or no next chunk, within the receive time-out
        Connection,     // refused, lost, TLS failure, protocol error
        Cancel,         // cancelled through the cancel token
        BadBody,        // a body that cannot be decoded as its content type says
    };

    HttpException(Kind kind, QString message, std::optional<HttpResponse> response = std::nullopt);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const std::optional<HttpResponse> &response() const { return m_response; }
    bool isTimeout() const { return m_kind == Kind::ConnectTimeout || m_kind == Kind::ReceiveTimeout; }

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    QString m_message;
    std::optional<HttpResponse> m_response;
};

} // namespace velcarion
