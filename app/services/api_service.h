#pragma once
// The one client of the platform's JSON interface. Every operation returns an ApiResponse and never
// raises (downloadEncryptedVideo, which completes or raises, is the exception).
//
// The operations are implemented beside the state holders that use them:
//   api_service.cpp            client, hooks, entitlements, sign-in
//   api_service_curriculum.cpp getCurriculum, syncWatchStatus
//   api_service_notes.cpp      getNotes, addNote, getQa, addQa
//   api_service_orders.cpp     getUserOrders, verifyRazorpayPayment
//   api_service_download.cpp   downloadEncryptedVideo

#include "core/json.h"
#include "engine/task.h"
#include "services/api_response.h"
#include "services/api_service_download.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace velcarion {

class HttpClient;
class CancelToken;
struct EntitlementsModel;
struct CurriculumResponse;
struct NoteModel;
struct QaQuestion;
struct OrderModel;

class ApiService {
public:
    static ApiService &instance();

    HttpClient &httpClient() { return *m_httpClient; }

    // The session-expired slot: at most one callback, filled by AuthProvider's constructor.
    static std::function<void()> &onSessionExpired();

    Task<ApiResponse<EntitlementsModel>> getEntitlements();
    Task<ApiResponse<Json>> loginWithEmail(Json deviceInfo, QString email, QString password);
    Task<ApiResponse<Json>> loginWithGoogle(std::optional<QString> idToken, std::optional<QString> accessToken,
                                            Json deviceInfo);

    Task<ApiResponse<CurriculumResponse>> getCurriculum();
    Task<ApiResponse<Json>> syncWatchStatus(QString deviceFingerprint, Json syncedWatchProgress);

    Task<ApiResponse<QList<NoteModel>>> getNotes(QString subject, QString videoId);
    Task<ApiResponse<NoteModel>> addNote(QString content, QString subject, QString title, QString videoId,
                                         double videoTimestamp);
    Task<ApiResponse<QList<QaQuestion>>> getQa(QString subject);
    Task<ApiResponse<QaQuestion>> addQa(QString description, QString subject, QString title, QString videoTitle,
                                        double videoTimestamp);

    Task<ApiResponse<QList<OrderModel>>> getUserOrders();
    Task<ApiResponse<Json>> verifyRazorpayPayment(Json body);

    // Completes when the whole file is in place and closed; raises otherwise (a body that ends short
    // of its known total too). resume describes the bytes already in the file.
    Task<void> downloadEncryptedVideo(std::shared_ptr<CancelToken> cancelToken, QString fileUrl,
                                      std::function<void(qint64 received, qint64 total)> onProgress,
                                      QString savePath, download_transfer::Resume resume = {});

private:
    ApiService();
    ~ApiService();
    std::unique_ptr<HttpClient> m_httpClient;
};

} // namespace velcarion
