#pragma once
// The shape every backend operation shares: one catch-all around the request, the body taken as a JSON
// object, "success" must be the JSON value true, else the "error" text or the operation's fallback,
// and any failure turned into its text form. No operation raises.
//
//   co_return co_await api::run<NoteModel>(
//       [&] { return ApiService::instance().httpClient().get("/api/v1/app/notes", req); },
//       [](const Json &body) { return NoteModel::fromJson(body.at("data")); },
//       "Failed to fetch notes");

#include "core/http_client.h"
#include "core/json.h"
#include "engine/task.h"
#include "services/api_response.h"

#include <QString>

#include <exception>
#include <functional>
#include <stdexcept>

namespace velcarion::api {

// A body of the wrong shape or a member of the wrong type.
class BodyError : public std::runtime_error {
public:
    explicit BodyError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The body as a JSON object; raises BodyError for anything else (text, list, no body).
const Json &requireObject(const HttpResponse &response);

// True only when the member "success" is the JSON value true.
bool isSuccess(const Json &body);

// The member "error" when present and not null; raises BodyError when it is not a text.
std::optional<QString> errorMember(const Json &body);

// The text form of a failure (HttpException's or any other).
QString failureText(const std::exception_ptr &error);

// Steps on an answer whose body is an object: success with build(body), or failure with the
// "error" text or fallback. build may raise (a member of the wrong type).
template <typename T, typename Build>
ApiResponse<T> readAnswer(const Json &body, Build &&build, const QString &fallback)
{
    if (isSuccess(body))
        return ApiResponse<T>::ok(build(body));
    ApiResponse<T> result;
    result.success = false;
    result.error = errorMember(body).value_or(fallback);
    return result;
}

// The whole common shape: send() issues the request; the answer must be an object.
template <typename T, typename Send, typename Build>
Task<ApiResponse<T>> run(Send send, Build build, QString fallback)
{
    try {
        HttpResponse response = co_await send();
        const Json &body = requireObject(response);
        co_return readAnswer<T>(body, build, fallback);
    } catch (...) {
        co_return ApiResponse<T>::fail(failureText(std::current_exception()));
    }
}

} // namespace velcarion::api
