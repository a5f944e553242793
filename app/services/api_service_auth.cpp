// The session's backend operations: entitlements and the two sign-ins.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/entitlements_model.h"
#include "services/api_operation.h"
#include "services/secure_storage_service.h"

namespace velcarion {

namespace {

// A body that is a JSON object, or a text that decodes to one; nothing otherwise.
std::optional<Json> objectBody(const HttpResponse &response)
{
    // Parses without exceptions: text that is not valid JSON, or that decodes to anything but an
    // object, gives nothing.
    auto fromText = [](const std::string &text) -> std::optional<Json> {
        Json decoded = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (decoded.is_object())
            return decoded;
        return std::nullopt;
    };
    switch (response.kind) {
    case BodyKind::Json:
        if (response.json.is_object())
            return response.json;
        // A JSON body that is itself a string is decoded once more, so an object sent as encoded
        // text is still read.
        if (response.json.is_string())
            return fromText(response.json.get<std::string>());
        return std::nullopt;
    case BodyKind::Text:
        return fromText(response.text.toStdString());
    case BodyKind::Bytes:
        return fromText(response.bytes.toStdString());
    // Stream and empty bodies carry nothing to read.
    default:
        return std::nullopt;
    }
}

// The first of "error" and "message" that is present and not null; it must be a text.
std::optional<QString> errorOrMessage(const Json &body)
{
    // Order matters: {"error": null, "message": "m"} gives "m", while {"error": 5} raises
    // BodyError before message is looked at.
    for (const char *name : {"error", "message"}) {
        auto it = body.find(name);
        if (it == body.end() || it->is_null())
            continue;
        if (!it->is_string())
            throw api::BodyError(QString::fromUtf8("type error: member \"%1\" must be a text").arg(QLatin1String(name)));
        return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

// Missing members and a deviceInfo that is not an object both yield JSON null, so the request body
// always carries all three device keys.
Json deviceMember(const Json &deviceInfo, const char *name)
{
    if (deviceInfo.is_object()) {
        auto it = deviceInfo.find(name);
        if (it != deviceInfo.end())
            return *it;
    }
    return nullptr;
}

void appendDeviceMembers(Json &body, const Json &deviceInfo)
{
    body["deviceFingerprint"] = deviceMember(deviceInfo, "deviceFingerprint");
    body["deviceName"] = deviceMember(deviceInfo, "deviceName");
    body["platform"] = deviceMember(deviceInfo, "platform");
}

// An absent token is sent as JSON null rather than left out.
Json optionalText(const std::optional<QString> &value) { return value ? Json(value->toStdString()) : Json(nullptr); }

// The answer handling both sign-ins share. unauthorizedText: the text a 401 answer gets when its
// body names none (the Google sign-in has none); answerFallback: the text of any other refusal;
// failureFallback: the text of a failed response whose body names none.
struct SignInTexts {
    std::optional<QString> unauthorizedText;
    QString answerFallback;
    QString failureFallback;
};

// The client accepts statuses 1 to 499, so a 401 or 422 arrives here as an answer; only the cases
// handled below raise HttpException.
Task<ApiResponse<Json>> signIn(QString path, Json requestBody, SignInTexts texts)
{
    try {
        std::optional<HttpResponse> answer;
        try {
            answer = co_await ApiService::instance().httpClient().post(path, std::move(requestBody));
        } catch (const HttpException &failure) {
            if (failure.kind() == HttpException::Kind::BadBody && failure.response()) {
                // An answer whose JSON does not decode is still an answer; its body counts as empty below.
                answer = *failure.response();
            } else {
                // A status of 500 or more, a time-out, no connection: the failed response's body first.
                if (const auto &response = failure.response()) {
                    // A BodyError from a non-text error member here is thrown out of this handler
                    // and reaches the outer catch-all.
                    if (std::optional<Json> body = objectBody(*response))
                        co_return ApiResponse<Json>::fail(errorOrMessage(*body).value_or(texts.failureFallback));
                }
                // With no readable body, the exception's own message is used, or a fixed network
                // text when that is empty.
                QString message = failure.message();
                co_return ApiResponse<Json>::fail(message.isEmpty() ? QString::fromUtf8("Network connection error")
                                                                    : message);
            }
        }

        const HttpResponse &response = *answer;
        // A body that is missing or not an object becomes {}, which fails isSuccess and names no
        // error, so the fallbacks decide.
        Json body = objectBody(response).value_or(Json::object());
        // Both a 200 status and "success": true are needed; a 200 with "success": false falls
        // through to the error texts.
        if (response.status == 200 && api::isSuccess(body)) {
            auto token = body.find("token");
            if (token == body.end() || !token->is_string())
                throw api::BodyError(QString::fromUtf8("type error: member \"token\" must be a text"));
            // Stored under the key the bearer hook reads for every request; a failed write reaches
            // the catch-all and the sign-in fails.
            co_await SecureStorageService::write(QString::fromUtf8("auth_token"),
                                                 QString::fromStdString(token->get<std::string>()));
            // The whole body is returned, token included, for the caller to read.
            co_return ApiResponse<Json>::ok(std::move(body));
        }
        if (std::optional<QString> named = errorOrMessage(body))
            co_return ApiResponse<Json>::fail(*named);
        // Example: an email sign-in answered 401 with {} gives "Invalid email or password"; a
        // Google one gives "Google authentication failed" through answerFallback.
        if (response.status == 401 && texts.unauthorizedText)
            co_return ApiResponse<Json>::fail(*texts.unauthorizedText);
        co_return ApiResponse<Json>::fail(texts.answerFallback);
    } catch (...) {
        // A missing or non-text token, a wrong-typed error member or a failed store all end here
        // as the exception's text.
        co_return ApiResponse<Json>::fail(api::failureText(std::current_exception()));
    }
}

} // namespace

Task<ApiResponse<EntitlementsModel>> ApiService::getEntitlements()
{
    // The whole body, not a member of it, is handed to EntitlementsModel::fromJson.
    co_return co_await api::run<EntitlementsModel>(
        [this] { return httpClient().get(QString::fromUtf8("/api/v1/app/entitlements")); },
        [](const Json &body) { return EntitlementsModel::fromJson(body); },
        QString::fromUtf8("Failed to fetch entitlements"));
}

Task<ApiResponse<Json>> ApiService::loginWithEmail(Json deviceInfo, QString email, QString password)
{
    Json body = Json::object();
    // The email is trimmed but the password is sent as typed, so surrounding spaces in a password
    // stay significant.
    body["email"] = email.trimmed().toStdString();
    body["password"] = password.toStdString();
    appendDeviceMembers(body, deviceInfo);
    co_return co_await signIn(QString::fromUtf8("/api/v1/app/auth/email"), std::move(body),
                              SignInTexts{QString::fromUtf8("Invalid email or password"), QString::fromUtf8("Login failed"),
                                          QString::fromUtf8("Invalid email or password")});
}

Task<ApiResponse<Json>> ApiService::loginWithGoogle(std::optional<QString> idToken, std::optional<QString> accessToken,
                                                    Json deviceInfo)
{
    Json body = Json::object();
    body["idToken"] = optionalText(idToken);
    body["accessToken"] = optionalText(accessToken);
    appendDeviceMembers(body, deviceInfo);
    // The Google request always sends pushToken as null.
    body["pushToken"] = nullptr;
    co_return co_await signIn(QString::fromUtf8("/api/v1/app/auth/google"), std::move(body),
                              SignInTexts{std::nullopt, QString::fromUtf8("Google authentication failed"),
                                          QString::fromUtf8("Google authentication failed")});
}

} // namespace velcarion
