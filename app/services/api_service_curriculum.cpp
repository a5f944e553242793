// The curriculum operations: the course's modules and the watch-progress upload.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/curriculum_response.h"
#include "services/api_operation.h"

#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>
#include <optional>

namespace velcarion {

namespace {

// Above this many lectures the answer is read into records on the thread pool: a large course
// takes longer than a frame to read.
constexpr std::size_t lecturesReadInline = 500;

std::size_t lectureCount(const Json &body)
{
    const auto modules = body.find("modules");
    if (modules == body.end() || !modules->is_array())
        return 0;
    std::size_t count = 0;
    for (const Json &module : *modules) {
        if (!module.is_object())
            continue;
        if (const auto videos = module.find("videos"); videos != module.end() && videos->is_array())
            count += videos->size();
    }
    return count;
}

struct ReadOutcome {
    std::optional<CurriculumResponse> value;
    std::exception_ptr error; // the type error, kept as it is (Qt would wrap it)
};

ReadOutcome readCurriculum(const Json &body)
{
    ReadOutcome outcome;
    try {
        outcome.value = CurriculumResponse::fromJson(body);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace

Task<ApiResponse<CurriculumResponse>> ApiService::getCurriculum()
{
    const QString fallback = QStringLiteral("Failed to fetch curriculum");
    try {
        auto response =
            std::make_shared<const HttpResponse>(co_await m_httpClient->get(QStringLiteral("/api/v1/app/drm/curriculum")));
        const Json &body = api::requireObject(*response);
        if (!api::isSuccess(body) || lectureCount(body) <= lecturesReadInline)
            co_return api::readAnswer<CurriculumResponse>(
                body, [](const Json &b) { return CurriculumResponse::fromJson(b); }, fallback);
        // The worker holds the only reference, so the large answer is also freed there.
        ReadOutcome outcome = co_await awaitFuture(QtConcurrent::run([response = std::move(response)]() mutable {
            ReadOutcome read = readCurriculum(response->json);
            response.reset();
            return read;
        }));
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return ApiResponse<CurriculumResponse>::ok(std::move(*outcome.value));
    } catch (...) {
        co_return ApiResponse<CurriculumResponse>::fail(api::failureText(std::current_exception()));
    }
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
