/*
 * Holds the checks shared by backend operations: the body must be a JSON object, success means the
 * boolean true, and the error member must be text or absent. Failures are turned into text. Shape
 * errors raise BodyError, which the operation's catch-all turns into a failed ApiResponse.
 */
#include "services/api_operation.h"

namespace velcarion::api {

namespace {
// Names what the body was for BodyError messages; a JSON body reports its JSON type name.
QString describe(const HttpResponse &response)
{
    switch (response.kind) {
    case BodyKind::None: return QStringLiteral("no body");
    case BodyKind::Text: return QStringLiteral("text");
    case BodyKind::Bytes: return QStringLiteral("bytes");
    case BodyKind::Stream: return QStringLiteral("a stream");
    case BodyKind::Json: break;
    }
    return QString::fromUtf8(response.json.type_name());
}
} // namespace

const Json &requireObject(const HttpResponse &response)
{
    if (const Json *object = response.jsonObject())
        return *object;
    throw BodyError(QStringLiteral("type error: expected a JSON object as the body, got %1").arg(describe(response)));
}

bool isSuccess(const Json &body)
{
    const auto it = body.find("success");
    // Example: "success": 1 or "success": "true" both give false, as does a missing member.
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> errorMember(const Json &body)
{
    const auto it = body.find("error");
    // A null error counts as absent, so readAnswer falls back to its default text.
    if (it == body.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw BodyError(QStringLiteral("type error: \"error\" must be a text, got %1").arg(QString::fromUtf8(it->type_name())));
    return QString::fromStdString(it->get<std::string>());
}

QString failureText(const std::exception_ptr &error)
{
    return errorText(error);
}

} // namespace velcarion::api
