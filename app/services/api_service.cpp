#include "services/api_service.h"

#include "core/http_client.h"
#include "core/settings.h"

namespace velcarion {

ApiService &ApiService::instance()
{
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
    m_httpClient = std::make_unique<HttpClient>(std::move(options));
}

ApiService::~ApiService() = default;

} // namespace velcarion
