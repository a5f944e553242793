#pragma once
// A local stand-in for everything the application talks to on the network: the platform's JSON
// interface and lecture server, the maker's site, Google's sign-in endpoints and the payment
// gateway's order creation and checkout. Listens on 127.0.0.1 only.
//
// Addresses (all under one origin):
//   /api/...                  the platform's interface, lecture stream and lecture files
//   /downloads/version.json   the version file; /support, /delete-my-account, /checkout/<slug> the site's pages
//   /google/...               authorization page, token exchange, user info, revocation
//   /gateway/v1/...           the checkout script and its payment endpoint
//   /emulator/state           what the emulator holds (without secrets), for people and tests

#include "demo_course.h"
#include "emulator_options.h"
#include "platform_state.h"

#include "engine/http/loopback_http_server.h"

#include <QObject>
#include <QUrl>

#include <memory>

namespace velcarion::emulator {

class PlatformEmulator : public QObject {
    Q_OBJECT
public:
    explicit PlatformEmulator(EmulatorOptions options, QObject *parent = nullptr);
    ~PlatformEmulator() override;

    // Loads or seeds the state, then listens. False (with a warning) when either fails.
    bool start();
    quint16 port() const;
    // The origin written into absolute addresses ("http://127.0.0.1:<port>" unless set).
    QString publicUrl() const;

    PlatformState &state() { return *m_state; }
    const DemoCourse &course() const { return m_course; }
    QString lectureFilePath(const DemoLecture &lecture) const;
    void setLectureBytesPerSecond(qint64 bytesPerSecond) { m_options.lectureBytesPerSecond = bytesPerSecond; }

signals:
    // Every request, before it is answered (for watching the emulator from tests).
    void requestSeen(const velcarion::HttpServerRequest &request);

private:
    void handle(const HttpServerRequest &request, HttpServerResponder responder);

    // Each route group answers and gives true when the path is one of its own.
    bool handleApi(const HttpServerRequest &request, HttpServerResponder &responder);
    bool handleMedia(const HttpServerRequest &request, HttpServerResponder &responder);
    bool handleGoogle(const HttpServerRequest &request, HttpServerResponder &responder);
    bool handleGateway(const HttpServerRequest &request, HttpServerResponder &responder);
    bool handleSite(const HttpServerRequest &request, HttpServerResponder &responder);

    // The signed-in account of a bearer token; answers 401 itself and gives null when there is none.
    Json *authenticate(const HttpServerRequest &request, HttpServerResponder &responder);

    void apiLoginEmail(const HttpServerRequest &request, HttpServerResponder &responder);
    void apiLoginGoogle(const HttpServerRequest &request, HttpServerResponder &responder);
    void apiCurriculum(HttpServerResponder &responder);
    void apiSyncStatus(const Json &account, const HttpServerRequest &request, HttpServerResponder &responder);
    void apiNotes(const Json &account, const HttpServerRequest &request, HttpServerResponder &responder);
    void apiQa(const Json &account, const HttpServerRequest &request, HttpServerResponder &responder);
    void apiVerifyPayment(Json &account, const HttpServerRequest &request, HttpServerResponder &responder);
    void apiCreateGatewayOrder(const Json &account, const HttpServerRequest &request,
                               HttpServerResponder &responder);
    void serveLecture(const Json &account, const QString &subject, const QString &videoId,
                      const HttpServerRequest &request, HttpServerResponder &responder);
    void streamThrottled(const HttpServerRequest &request, HttpServerResponder &responder, const QString &path);

    void googleAuthorize(const HttpServerRequest &request, HttpServerResponder &responder, bool decided);
    void googleToken(const HttpServerRequest &request, HttpServerResponder &responder);

    void sitePage(HttpServerResponder &responder, int status, const QString &title, const QString &bodyHtml);
    void siteCheckout(const HttpServerRequest &request, HttpServerResponder &responder, const QString &slug);

    EmulatorOptions m_options;
    DemoCourse m_course;
    std::unique_ptr<PlatformState> m_state;
    LoopbackHttpServer *m_server = nullptr;
};

} // namespace velcarion::emulator
