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

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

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

// Closes a body that is not written; nothing more of it is read.
void discardBody(const std::shared_ptr<HttpBodyStream> &body)
{
    if (body)
        body->close();
}

using ProgressCallback = std::function<void(qint64 received, qint64 total)>;

// What the head of one answer decides.
struct Head {
    enum class Next { Write, Retry, Done };
    static Head of(Next next)
    {
        Head head;
        head.next = next;
        return head;
    }
    Next next = Next::Write;
    bool append = false;          // the body continues the bytes kept in the file
    std::optional<qint64> total;  // the whole file's size, when the answer tells it
};

// What one call keeps across its requests: what the bytes in the file belong to, and whether it has
// already started the file over or is confirming a body that came without a length.
class Transfer {
public:
    Transfer(QString savePath, const download_transfer::Resume &resume)
        : m_savePath(std::move(savePath)), m_resume(resume), m_validator(resume.validator),
          m_expectedTotal(resume.expectedTotal)
    {
    }

    const QString &validator() const { return m_validator; }

    qint64 partialLength() const
    {
        const QFileInfo existing(m_savePath);
        return existing.exists() && existing.isFile() ? existing.size() : 0;
    }

    HttpRequest request(const QString &url, qint64 partialLength, std::shared_ptr<CancelToken> cancelToken) const
    {
        HttpRequest request;
        request.method = "GET";
        request.path = url;
        if (partialLength > 0) {
            request.headers.set("Range", "bytes=" + QByteArray::number(partialLength) + "-");
            if (!m_validator.isEmpty())
                request.headers.set("If-Range", m_validator.toLatin1());
        }
        request.responseType = ResponseType::Stream;
        request.receiveTimeoutMs = download_transfer::receiveTimeoutMs();
        request.cancelToken = std::move(cancelToken);
        return request;
    }

    // Raises when the answer is refused; a body that is not written is closed.
    Head judgeHead(const HttpResponse &response, qint64 partialLength, const ProgressCallback &onProgress)
    {
        const ContentRange range = parseContentRange(response.headers.value("content-range"));
        if (const std::optional<Head::Next> next = judgeRangeNotSatisfiable(response, range, partialLength, onProgress))
            return Head::of(*next);
        if (response.status < 200 || response.status > 299) {
            discardBody(response.stream);
            throw std::runtime_error(payloadError(response.status).toStdString());
        }
        const std::optional<qint64> length = contentLength(response);
        Head head;
        head.total = length;
        if (response.status == 206) {
            if (!continuesTheFile(response, range, length, partialLength)) {
                discardBody(response.stream);
                if (m_startedOver) {
                    throw HttpException(HttpException::Kind::Connection,
                                        QStringLiteral("The server answered a range that does not continue the file"));
                }
                startOver();
                return Head::of(Head::Next::Retry);
            }
            head.append = true;
            if (range.total >= 0)
                head.total = range.total;
            else if (length)
                head.total = partialLength + *length;
            if (m_validator.isEmpty())
                setValidator(validatorOf(response));
        } else {
            setValidator(validatorOf(response));
        }
        if (head.total)
            m_expectedTotal = *head.total;
        return head;
    }

    // After the body: whether the file is now whole. Raises when it ended short of its known total;
    // false asks for the bytes after its end, to confirm a body without any length.
    bool isWhole(const HttpResponse &response, const std::optional<qint64> &total, qint64 received)
    {
        if (total) {
            if (received != *total) {
                throw HttpException(HttpException::Kind::Connection,
                                    QStringLiteral("The transfer ended after %1 of %2 bytes").arg(received).arg(*total));
            }
            return true;
        }
        // Without a length, a chunked body marks its own end; one that ends with its connection may
        // have been cut short.
        if (isChunked(response) || received == 0)
            return true;
        if (m_confirming) {
            throw HttpException(HttpException::Kind::Connection,
                                QStringLiteral("The server did not confirm the length of the file"));
        }
        m_confirming = true;
        return false;
    }

private:
    // A 416 with the file's real size: a confirmed end, a file that shrank (start over), or a refusal.
    std::optional<Head::Next> judgeRangeNotSatisfiable(const HttpResponse &response, const ContentRange &range,
                                                       qint64 partialLength, const ProgressCallback &onProgress)
    {
        if (response.status != 416 || partialLength <= 0 || range.total < 0)
            return std::nullopt;
        discardBody(response.stream);
        if (m_confirming && range.total == partialLength) {
            // Nothing lies after the end: the body without a length was the whole file.
            if (onProgress)
                onProgress(partialLength, partialLength);
            return Head::Next::Done;
        }
        if (range.total < partialLength && !m_startedOver) {
            startOver();
            return Head::Next::Retry;
        }
        return std::nullopt;
    }

    bool continuesTheFile(const HttpResponse &response, const ContentRange &range,
                          const std::optional<qint64> &length, qint64 partialLength) const
    {
        return partialLength > 0 && range.first == partialLength
               && (range.total < 0 || m_expectedTotal <= 0 || range.total == m_expectedTotal)
               && (range.total < 0 || range.last < range.total)
               && (!length || *length == range.last - range.first + 1) && sameValidator(m_validator, response);
    }

    void setValidator(const QString &value)
    {
        m_validator = value;
        if (m_resume.onValidator)
            m_resume.onValidator(value);
    }

    // The kept bytes belong to another file: they go, and the next request asks for everything.
    void startOver()
    {
        m_startedOver = true;
        QFile::resize(m_savePath, 0);
        m_expectedTotal = 0;
        setValidator({});
    }

    QString m_savePath;
    const download_transfer::Resume &m_resume;
    QString m_validator;
    qint64 m_expectedTotal = 0;
    bool m_startedOver = false; // the file was emptied once in this call
    bool m_confirming = false;  // asking whether a body without a length was the whole file
};

// Writes the body into the file after the bytes kept (or from its start), reporting progress, and
// gives the file's length at its end. Raises on any failure once the body is read or the file opened.
Task<qint64> writeBody(std::shared_ptr<HttpBodyStream> body, QString savePath, Head head, qint64 kept,
                       ProgressCallback onProgress)
{
    // Written on a worker thread: a slow disk must not hold the UI thread.
    FileWriter file;
    const QIODevice::OpenMode mode =
        head.append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    // Unbuffered: each chunk goes straight to the file, so a failure loses nothing already received.
    if (!file.open(savePath, mode | QIODevice::Unbuffered)) {
        discardBody(body);
        throw FileWriteError(QStringLiteral("Cannot open %1 for writing: %2")
                                 .arg(savePath, file.errorString())
                                 .toStdString());
    }

    const qint64 reportedTotal = head.total.value_or(0);
    qint64 received = kept;
    qint64 lastReported = received;
    QElapsedTimer sinceReport;
    sinceReport.start();
    // Fires while the body is waited for: bytes written between two steps are reported even when no
    // further chunk comes.
    QTimer trailing;
    trailing.setSingleShot(true);
    trailing.setTimerType(Qt::PreciseTimer);
    const auto report = [&](qint64 bytes) {
        trailing.stop();
        lastReported = bytes;
        sinceReport.restart();
        if (onProgress)
            onProgress(bytes, reportedTotal);
    };
    const auto reportInTime = [&] {
        if (received == lastReported)
            return;
        const qint64 left = download_transfer::progressIntervalMs - sinceReport.elapsed();
        if (left <= 0)
            report(received);
        else if (!trailing.isActive())
            trailing.start(int(left));
    };
    QObject::connect(&trailing, &QTimer::timeout, &trailing, reportInTime);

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
                || (reportedTotal > 0 && received >= reportedTotal))
                report(received);
            else
                reportInTime();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    trailing.stop();

    // Closed on every path, after every queued chunk; what was written stays for the next attempt.
    const bool written = co_await file.close();
    // The caller always hears of the last bytes: all of them, or what the file kept of a broken body.
    const qint64 inFile = failure || !written ? QFileInfo(savePath).size() : received;
    if (inFile != lastReported)
        report(inFile);
    if (failure) {
        discardBody(body);
        std::rethrow_exception(failure);
    }
    if (!written)
        throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(savePath, file.errorString()).toStdString());
    co_return received;
}

} // namespace

Task<void> ApiService::downloadEncryptedVideo(std::shared_ptr<CancelToken> cancelToken, QString fileUrl,
                                              std::function<void(qint64 received, qint64 total)> onProgress,
                                              QString savePath, download_transfer::Resume resume)
{
    const QString url = fileUrl.startsWith(QLatin1String("http")) ? fileUrl
                                                                  : Settings::get().platformBaseUrl + fileUrl;
    Transfer transfer(savePath, resume);
    for (;;) {
        const qint64 partialLength = transfer.partialLength();
        // Statuses of 500 and above and transport failures raise here; the file is not touched.
        HttpResponse response = co_await m_httpClient->request(transfer.request(url, partialLength, cancelToken));
        const Head head = transfer.judgeHead(response, partialLength, onProgress);
        if (head.next == Head::Next::Done)
            co_return;
        if (head.next == Head::Next::Retry)
            continue;
        const qint64 kept = head.append ? partialLength : 0;
        if (resume.onHead)
            co_await resume.onHead(transfer.validator(), head.total.value_or(0), kept);
        const qint64 received = co_await writeBody(response.stream, savePath, head, kept, onProgress);
        if (transfer.isWhole(response, head.total, received))
            co_return;
    }
}

} // namespace velcarion
