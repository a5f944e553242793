// The curriculum operations: the course's modules and the watch-progress upload.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/curriculum_response.h"
#include "services/api_operation.h"

namespace velcarion {

Task<ApiResponse<CurriculumResponse>> ApiService::getCurriculum()
{
    co_return co_await api::run<CurriculumResponse>(
        [this] { return m_httpClient->get(QStringLiteral("/api/v1/app/drm/curriculum")); },
        [](const Json &body) { return CurriculumResponse::fromJson(body); },
        QStringLiteral("Failed to fetch curriculum"));
}

namespace {

Json syncBody(const QString &deviceFingerprint, Json syncedWatchProgress)
{
    Json body = Json::object();
    body["deviceFingerprint"] = toStd(deviceFingerprint);
    body["syncedWatchProgress"] = std::move(syncedWatchProgress);
    return body;
}

} // namespace

Task<ApiResponse<Json>> ApiService::syncWatchStatus(QString deviceFingerprint, Json syncedWatchProgress)
{
    try {
        const Json body = syncBody(deviceFingerprint, std::move(syncedWatchProgress));
        HttpResponse response = co_await m_httpClient->post(QStringLiteral("/api/v1/app/drm/sync-status"), body);
        const Json &answer = api::requireObject(response);
        ApiResponse<Json> result;
        result.success = api::isSuccess(answer);
        result.data = answer;
        co_return result;
    } catch (...) {
        co_return ApiResponse<Json>::fail(api::failureText(std::current_exception()));
    }
}

} // namespace velcarion
