// ApiService::downloadEncryptedVideo: one lecture file into a local file, resuming a partial file
// with a range request. The body goes to the file chunk by chunk; it is never held whole.

#include "services/api_service.h"
#include "services/api_service_download.h"

#include "core/cancel_token.h"
#include "core/http_body_stream.h"
#include "core/http_client.h"
#include "core/settings.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace velcarion {

namespace download_transfer {
namespace {
int &receiveTimeoutOverride()
{
    static int ms = 0;
    return ms;
}
} // namespace

int receiveTimeoutMs() { return receiveTimeoutOverride() > 0 ? receiveTimeoutOverride() : defaultReceiveTimeoutMs; }
void setReceiveTimeoutMsForTesting(int ms) { receiveTimeoutOverride() = ms > 0 ? ms : 0; }
} // namespace download_transfer

namespace {

class FileWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

qint64 contentLength(const HttpResponse &response)
{
    bool ok = false;
    const qint64 length = response.headers.value("content-length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : 0;
}

} // namespace

Task<void> ApiService::downloadEncryptedVideo(std::shared_ptr<CancelToken> cancelToken, QString fileUrl,
                                              std::function<void(qint64 received, qint64 total)> onProgress,
                                              QString savePath)
{
    const QString url = fileUrl.startsWith(QLatin1String("http")) ? fileUrl
                                                                  : Settings::get().platformBaseUrl + fileUrl;

    const QFileInfo existing(savePath);
    const qint64 partialLength = existing.exists() && existing.isFile() ? existing.size() : 0;

    HttpRequest request;
    request.method = "GET";
    request.path = url;
    if (partialLength > 0)
        request.headers.set("Range", "bytes=" + QByteArray::number(partialLength) + "-");
    request.responseType = ResponseType::Stream;
    request.receiveTimeoutMs = download_transfer::receiveTimeoutMs();
    request.cancelToken = cancelToken;

    // Statuses of 500 and above and transport failures raise here; the file is not touched.
    HttpResponse response = co_await m_httpClient->request(std::move(request));
    std::shared_ptr<HttpBodyStream> body = response.stream;

    if (response.status < 200 || response.status > 299) {
        if (body)
            body->close();
        throw std::runtime_error(QStringLiteral("Server returned HTTP %1 while downloading video payload")
                                     .arg(response.status)
                                     .toStdString());
    }

    const bool append = response.status == 206;
    qint64 total = contentLength(response);
    if (append)
        total += partialLength;

    QFile file(savePath);
    const QIODevice::OpenMode mode =
        append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    // Unbuffered: each chunk goes straight to the file, so a failure loses nothing already received.
    if (!file.open(mode | QIODevice::Unbuffered)) {
        if (body)
            body->close();
        throw FileWriteError(QStringLiteral("Cannot open %1 for writing: %2")
                                 .arg(savePath, file.errorString())
                                 .toStdString());
    }

    qint64 received = append ? partialLength : 0;
    qint64 lastReported = received;
    std::exception_ptr failure;
    try {
        while (body) {
            std::optional<QByteArray> chunk = co_await body->next();
            if (!chunk)
                break;
            const qint64 written = file.write(*chunk);
            if (written != chunk->size()) {
                throw FileWriteError(QStringLiteral("Cannot write %1: %2")
                                         .arg(savePath, file.errorString())
                                         .toStdString());
            }
            received += chunk->size();
            if (received - lastReported >= download_transfer::progressStepBytes || (total > 0 && received >= total)) {
                lastReported = received;
                if (onProgress)
                    onProgress(received, total);
            }
        }
        if (!file.flush())
            throw FileWriteError(
                QStringLiteral("Cannot write %1: %2").arg(savePath, file.errorString()).toStdString());
    } catch (...) {
        failure = std::current_exception();
    }

    // Closed on every path; what was written stays for the next attempt.
    file.close();
    if (failure) {
        if (body)
            body->close();
        std::rethrow_exception(failure);
    }
}

} // namespace velcarion
