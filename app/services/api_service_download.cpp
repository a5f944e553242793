// ApiService::downloadEncryptedVideo: one lecture file into a local file, resuming a partial file
// with a range request. The body goes to the file chunk by chunk; it is never held whole.
//
// A resume appends only what continues the same file: the request carries If-Range with the
// validator of the bytes already kept, and a 206 is appended only when its Content-Range starts at
// the file's length, its total is the one expected and its validator is the same. Anything else
// (also a 416 whose total is below the file's length) starts the file again from zero, once per call.
// The call completes only when the file has the known total; a body without any length that ends
// with its connection is confirmed by asking for the bytes after its end.

#include "services/api_service.h"
#include "services/api_service_download.h"

#include "core/cancel_token.h"
#include "core/file_writer.h"
#include "core/http_body_stream.h"
#include "core/http_client.h"
#include "core/http_exception.h"
#include "core/settings.h"

#include <QFile>
#include <QFileInfo>

#include <optional>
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

std::optional<qint64> contentLength(const HttpResponse &response)
{
    if (!response.headers.contains("content-length"))
        return std::nullopt;
    bool ok = false;
    const qint64 length = response.headers.value("content-length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? std::optional(length) : std::nullopt;
}

// "bytes a-b/total", "bytes a-b/*" or "bytes */total"; -1 where a part is absent or unreadable.
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

ContentRange parseContentRange(const QByteArray &header)
{
    ContentRange range;
    const QByteArray value = header.trimmed();
    if (!value.toLower().startsWith("bytes "))
        return range;
    const QList<QByteArray> parts = value.mid(6).trimmed().split('/');
    if (parts.size() != 2)
        return range;
    bool ok = false;
    const qint64 total = parts[1].trimmed().toLongLong(&ok);
    if (ok && total >= 0)
        range.total = total;
    const QList<QByteArray> span = parts[0].trimmed().split('-');
    if (span.size() == 2) {
        bool firstOk = false, lastOk = false;
        const qint64 first = span[0].toLongLong(&firstOk);
        const qint64 last = span[1].toLongLong(&lastOk);
        if (firstOk && lastOk && first >= 0 && last >= first) {
            range.first = first;
            range.last = last;
        }
    }
    return range;
}

QString strongETag(const HttpResponse &response)
{
    const QByteArray tag = response.headers.value("etag").trimmed();
    // A weak tag may not be used in If-Range.
    if (tag.isEmpty() || tag.startsWith("W/"))
        return {};
    return QString::fromLatin1(tag);
}

// The validator of an answer: its strong ETag, else its Last-Modified date.
QString validatorOf(const HttpResponse &response)
{
    const QString tag = strongETag(response);
    return tag.isEmpty() ? QString::fromLatin1(response.headers.value("last-modified").trimmed()) : tag;
}

// Whether an answer may belong to the file whose bytes carry stored (nothing stored: it may).
bool sameValidator(const QString &stored, const HttpResponse &response)
{
    if (stored.isEmpty())
        return true;
    if (stored.startsWith(QLatin1Char('"'))) {
        const QString tag = strongETag(response);
        return tag.isEmpty() || tag == stored;
    }
    const QString date = QString::fromLatin1(response.headers.value("last-modified").trimmed());
    return date.isEmpty() || date == stored;
}

bool isChunked(const HttpResponse &response)
{
    return response.headers.value("transfer-encoding").toLower().contains("chunked");
}

QString payloadError(int status)
{
    return QStringLiteral("Server returned HTTP %1 while downloading video payload").arg(status);
}

} // namespace

Task<void> ApiService::downloadEncryptedVideo(std::shared_ptr<CancelToken> cancelToken, QString fileUrl,
                                              std::function<void(qint64 received, qint64 total)> onProgress,
                                              QString savePath, download_transfer::Resume resume)
{
    const QString url = fileUrl.startsWith(QLatin1String("http")) ? fileUrl
                                                                  : Settings::get().platformBaseUrl + fileUrl;

    QString validator = resume.validator;
    qint64 expectedTotal = resume.expectedTotal;
    bool startedOver = false; // the file was emptied once in this call
    bool confirming = false;  // asking whether a body without a length was the whole file
    auto setValidator = [&](const QString &value) {
        validator = value;
        if (resume.onValidator)
            resume.onValidator(value);
    };
    // The kept bytes belong to another file: they go, and the next request asks for everything.
    auto startOver = [&] {
        startedOver = true;
        QFile::resize(savePath, 0);
        expectedTotal = 0;
        setValidator({});
    };

    for (;;) {
        const QFileInfo existing(savePath);
        const qint64 partialLength = existing.exists() && existing.isFile() ? existing.size() : 0;

        HttpRequest request;
        request.method = "GET";
        request.path = url;
        if (partialLength > 0) {
            request.headers.set("Range", "bytes=" + QByteArray::number(partialLength) + "-");
            if (!validator.isEmpty())
                request.headers.set("If-Range", validator.toLatin1());
        }
        request.responseType = ResponseType::Stream;
        request.receiveTimeoutMs = download_transfer::receiveTimeoutMs();
        request.cancelToken = cancelToken;

        // Statuses of 500 and above and transport failures raise here; the file is not touched.
        HttpResponse response = co_await m_httpClient->request(std::move(request));
        std::shared_ptr<HttpBodyStream> body = response.stream;
        auto discardBody = [&body] {
            if (body)
                body->close();
        };
        const ContentRange range = parseContentRange(response.headers.value("content-range"));
        const std::optional<qint64> length = contentLength(response);

        if (response.status == 416 && partialLength > 0 && range.total >= 0) {
            discardBody();
            if (confirming && range.total == partialLength) {
                // Nothing lies after the end: the body without a length was the whole file.
                if (onProgress)
                    onProgress(partialLength, partialLength);
                co_return;
            }
            if (range.total < partialLength && !startedOver) {
                startOver();
                continue;
            }
        }
        if (response.status < 200 || response.status > 299) {
            discardBody();
            throw std::runtime_error(payloadError(response.status).toStdString());
        }

        bool append = false;
        std::optional<qint64> total = length;
        if (response.status == 206) {
            const bool continuesTheFile =
                partialLength > 0 && range.first == partialLength
                && (range.total < 0 || expectedTotal <= 0 || range.total == expectedTotal)
                && (range.total < 0 || range.last < range.total)
                && (!length || *length == range.last - range.first + 1) && sameValidator(validator, response);
            if (!continuesTheFile) {
                discardBody();
                if (startedOver) {
                    throw HttpException(HttpException::Kind::Connection,
                                        QStringLiteral("The server answered a range that does not continue the file"));
                }
                startOver();
                continue;
            }
            append = true;
            if (range.total >= 0)
                total = range.total;
            else if (length)
                total = partialLength + *length;
            if (validator.isEmpty())
                setValidator(validatorOf(response));
        } else {
            setValidator(validatorOf(response));
        }
        if (total)
            expectedTotal = *total;
        if (resume.onHead)
            co_await resume.onHead(validator, total.value_or(0), append ? partialLength : 0);

        // Written on a worker thread: a slow disk must not hold the UI thread.
        FileWriter file;
        const QIODevice::OpenMode mode =
            append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
        // Unbuffered: each chunk goes straight to the file, so a failure loses nothing already received.
        if (!file.open(savePath, mode | QIODevice::Unbuffered)) {
            discardBody();
            throw FileWriteError(QStringLiteral("Cannot open %1 for writing: %2")
                                     .arg(savePath, file.errorString())
                                     .toStdString());
        }

        const qint64 reportedTotal = total.value_or(0);
        qint64 received = append ? partialLength : 0;
        qint64 lastReported = received;
        std::exception_ptr failure;
        try {
            while (body) {
                std::optional<QByteArray> chunk = co_await body->next();
                if (!chunk)
                    break;
                const qint64 size = chunk->size();
                if (!co_await file.write(std::move(*chunk))) {
                    throw FileWriteError(QStringLiteral("Cannot write %1: %2")
                                             .arg(savePath, file.errorString())
                                             .toStdString());
                }
                received += size;
                if (received - lastReported >= download_transfer::progressStepBytes
                    || (reportedTotal > 0 && received >= reportedTotal)) {
                    lastReported = received;
                    if (onProgress)
                        onProgress(received, reportedTotal);
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }

        // Closed on every path, after every queued chunk; what was written stays for the next attempt.
        const bool written = co_await file.close();
        if (failure) {
            discardBody();
            std::rethrow_exception(failure);
        }
        if (!written)
            throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(savePath, file.errorString()).toStdString());

        if (total) {
            if (received != *total) {
                throw HttpException(HttpException::Kind::Connection,
                                    QStringLiteral("The transfer ended after %1 of %2 bytes").arg(received).arg(*total));
            }
            co_return;
        }
        // Without a length, a chunked body marks its own end; one that ends with its connection may
        // have been cut short.
        if (isChunked(response) || received == 0)
            co_return;
        if (confirming) {
            throw HttpException(HttpException::Kind::Connection,
                                QStringLiteral("The server did not confirm the length of the file"));
        }
        confirming = true;
    }
}

} // namespace velcarion
