// The lecture server: the stream address and the lecture files' download addresses, both with
// byte ranges and both only for a signed-in student with course access.

#include "emulator_replies.h"
#include "platform_emulator.h"

#include <QFile>
#include <QTimer>

namespace velcarion::emulator {

namespace {
// Download addresses have the form <prefix><module key>/<lecture id>.
const QString kDownloadPrefix = QStringLiteral("/api/v1/app/drm/download/");
// Timer period of the throttled sender, so the rate is split into 20 sends per second.
constexpr int kTickMs = 50;
}

bool PlatformEmulator::handleMedia(const HttpServerRequest &request, HttpServerResponder &responder)
{
    QString subject;
    QString videoId;
    if (request.path == QLatin1String("/api/video/stream")) {
        subject = request.queryValue(QStringLiteral("subject"));
        videoId = request.queryValue(QStringLiteral("videoId"));
    } else if (request.path.startsWith(kDownloadPrefix)) {
        const QStringList parts = request.path.mid(kDownloadPrefix.size()).split(QLatin1Char('/'));
        // A download path with more or fewer than two parts leaves both ids empty, so the lecture
        // lookup fails with 404 after sign-in.
        if (parts.size() == 2) {
            subject = parts[0];
            videoId = parts[1];
        }
    } else {
        return false;
    }
    // The method is checked before authentication, so a wrong method gets 405 even without
    // credentials.
    if (request.method != "GET") {
        replyError(responder, 405, QStringLiteral("Method not allowed"));
        return true;
    }
    // When authenticate returns null, nothing more is written here.
    Json *account = authenticate(request, responder);
    if (account)
        serveLecture(*account, subject, videoId, request, responder);
    return true;
}

void PlatformEmulator::serveLecture(const Json &account, const QString &subject, const QString &videoId,
                                    const HttpServerRequest &request, HttpServerResponder &responder)
{
    // The checks run in order (the lecture exists, the account has access, the file exists), and
    // each failure has its own answer.
    const DemoLecture *lecture = m_course.lecture(subject, videoId);
    if (!lecture) {
        replyError(responder, 404, QStringLiteral("Lecture not found"));
        return;
    }
    if (!m_state->hasAccess(account)) {
        replyError(responder, 403, QStringLiteral("Course access is required to watch this lecture"));
        return;
    }
    const QString path = lectureFilePath(*lecture);
    if (!QFile::exists(path)) {
        replyError(responder, 404, QStringLiteral("The lecture file is not available"));
        return;
    }
    // A positive rate selects the timer-driven sender; otherwise the responder sends the file,
    // ranges included, itself.
    if (m_options.lectureBytesPerSecond > 0)
        streamThrottled(request, responder, path);
    else
        responder.respondWithFile(request, path, "video/mp4");
}

// Sends the (ranged) file at the configured rate, so that a transfer can be watched, paused and resumed.
void PlatformEmulator::streamThrottled(const HttpServerRequest &request, HttpServerResponder &responder,
                                       const QString &path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        replyError(responder, 404, QStringLiteral("The lecture file is not available"));
        return;
    }
    // A 416 answer carries only headers. For any other range, the result gives the status, the
    // offset to seek to and the length announced in the head.
    const RangeAnswer range = resolveByteRange(request.headers.value("Range"), file->size());
    HttpHeaders headers{{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}};
    if (!range.contentRange.isEmpty())
        headers.set("Content-Range", range.contentRange);
    if (range.status == 416) {
        responder.respond(416, headers);
        return;
    }
    responder.sendHead(range.status, headers, range.length);
    file->seek(range.offset);

    // Bytes per tick are rate × 50 / 1000, e.g. 100000 B/s gives 5000 bytes every 50 ms. Rates
    // under 20 B/s still send one byte per tick.
    const qint64 perTick = qMax<qint64>(1, m_options.lectureBytesPerSecond * kTickMs / 1000);
    // The file, the remaining count and the responder are captured by the lambda, which keeps
    // running after this function returns.
    auto remaining = std::make_shared<qint64>(range.length);
    auto *timer = new QTimer(this);
    timer->setInterval(kTickMs);
    connect(timer, &QTimer::timeout, timer, [timer, file, remaining, perTick, responder]() mutable {
        // A closed connection stops the sender and deletes its timer.
        if (!responder.isOpen()) {
            timer->deleteLater();
            return;
        }
        if (responder.pendingBytes() > perTick)
            return; // the peer reads slower than we send
        const QByteArray part = file->read(qMin(perTick, *remaining));
        *remaining -= part.size();
        responder.write(part);
        // The transfer ends once the announced length has been sent, or early when a read returns
        // nothing.
        if (*remaining <= 0 || part.isEmpty()) {
            responder.finish();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace velcarion::emulator
