#include "services/api_service.h"

#include "core/http_client.h"
#include "core/logging.h"
#include "core/settings.h"
#include "services/secure_storage_service.h"

#include <QDebug>

namespace velcarion {

namespace {

Task<HttpRequest> addBearerHeader(HttpRequest request)
{
    // The store is read for every request: the token is never kept in memory here.
    std::optional<QString> token;
    try {
        token = co_await SecureStorageService::read(QStringLiteral("auth_token"));
    } catch (...) {
        token.reset(); // an entry that cannot be read counts as no token
    }
    if (token && !token->isEmpty())
        request.headers.set("Authorization", "Bearer " + token->toUtf8());
    else
        request.headers.remove("Authorization");
    co_return request;
}

Task<HttpResponse> watchForExpiredSession(HttpResponse response)
{
    if (response.status == 401) {
        qCDebug(lcHttp) << "[ApiService] Session expired (HTTP 401)";
        // A copy: the callback may replace the slot while it runs.
        const std::function<void()> callback = ApiService::onSessionExpired();
        if (callback)
            callback();
    }
    co_return response;
}

Task<void> logFailure(const HttpException &error)
{
    const QString status = error.response() ? QString::number(error.response()->status) : QStringLiteral("null");
    const QString message = error.message().isEmpty() ? QStringLiteral("null") : error.message();
    qCDebug(lcHttp).noquote() << QStringLiteral("[ApiService] HTTP Error: %1 %2").arg(status, message);
    co_return;
}

} // namespace

ApiService &ApiService::instance()
{
    // Lives until the process ends; never destroyed, so no request outlives its client.
    static ApiService *service = new ApiService();
    return *service;
}

std::function<void()> &ApiService::onSessionExpired()
{
    static std::function<void()> slot;
    return slot;
}

ApiService::ApiService()
{
    HttpClientOptions options;
    options.baseUrl = Settings::get().platformBaseUrl;
    options.connectTimeoutMs = 15000;
    options.receiveTimeoutMs = 30000;
    options.headers.set("Accept", "application/json");
    options.validateStatus = [](int status) { return status > 0 && status <= 499; };
    options.responseType = ResponseType::Json;
    m_httpClient = std::make_unique<HttpClient>(std::move(options));
    m_httpClient->addHooks(HttpHooks{addBearerHeader, watchForExpiredSession, logFailure});
}

ApiService::~ApiService() = default;

} // namespace velcarion
