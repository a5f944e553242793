/*
 * Runs the emulator's loopback HTTP server and sends every request through one handler. The
 * constructor sets the server's limits and hands each request to handle; start must succeed before
 * anything is served, because it settles the public origin and builds the PlatformState the
 * handlers read. handle offers a request to the media, API, Google, gateway and site groups in
 * that order and stops at the first that claims it. Requests nobody claims get a 404 page, and an
 * exception gets a 500. authenticate turns a bearer header into the stored account, or answers 401
 * itself.
 */
#include "platform_emulator.h"

#include "emulator_replies.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace velcarion::emulator {

PlatformEmulator::PlatformEmulator(EmulatorOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_course(DemoCourse::builtIn()),
      m_server(new LoopbackHttpServer(this))
{
    // Notes, questions and forms are small JSON or form bodies; the player and the app open
    // several connections at once for media.
    m_server->setMaxBodySize(4 * 1024 * 1024);
    m_server->setRequestTimeout(30000);
    m_server->setIdleTimeout(60000);
    m_server->setMaxConnections(128);
    // The server is a child of this object, so it is destroyed with the emulator and the captured
    // this cannot outlive it.
    m_server->setHandler([this](const HttpServerRequest &request, HttpServerResponder responder) {
        handle(request, std::move(responder));
    });
}

PlatformEmulator::~PlatformEmulator() = default;

bool PlatformEmulator::start()
{
    if (!m_server->listen(m_options.port)) {
        qWarning() << "[PlatformEmulator] Cannot listen on 127.0.0.1 port" << m_options.port;
        return false;
    }
    // An empty option means the server's own address, known only once listen has succeeded.
    if (m_options.publicUrl.isEmpty())
        m_options.publicUrl = m_server->baseUrl().toString();
    while (m_options.publicUrl.endsWith(QLatin1Char('/')))
        m_options.publicUrl.chop(1);

    // The state is built only after publicUrl is final, since token issuing reads it for the
    // issuer.
    m_state = std::make_unique<PlatformState>(m_options);
    try {
        m_state->loadOrSeed();
    } catch (const std::exception &e) {
        qWarning() << "[PlatformEmulator] State:" << e.what();
        // Closing here means a failed start leaves nothing listening.
        m_server->close();
        return false;
    }

    // Missing lecture files only produce a warning; start still succeeds.
    int missing = 0;
    for (const auto &module : m_course.modules())
        for (const auto &lecture : module.lectures)
            if (!QFileInfo::exists(lectureFilePath(lecture)))
                ++missing;
    if (missing > 0)
        qWarning() << "[PlatformEmulator]" << missing << "lecture file(s) missing in" << m_options.mediaDir
                   << "(scripts/make_demo_media.sh makes them); those lectures answer 404";
    qDebug() << "[PlatformEmulator] Listening on" << publicUrl();
    return true;
}

quint16 PlatformEmulator::port() const { return m_server->port(); }

QString PlatformEmulator::publicUrl() const { return m_options.publicUrl; }

QString PlatformEmulator::lectureFilePath(const DemoLecture &lecture) const
{
    return QDir(m_options.mediaDir).filePath(lecture.fileName());
}

void PlatformEmulator::handle(const HttpServerRequest &request, HttpServerResponder responder)
{
    // The path alone: queries may carry codes and addresses that have no place in a log.
    qDebug().noquote() << "[PlatformEmulator]" << request.method << request.path;
    emit requestSeen(request);
    try {
        // Order matters: the first group that returns true has answered, and the groups after it
        // are not asked.
        if (handleMedia(request, responder) || handleApi(request, responder) || handleGoogle(request, responder)
            || handleGateway(request, responder) || handleSite(request, responder))
            return;
        sitePage(responder, 404, QStringLiteral("Not found"),
                 QStringLiteral("<p>Nothing is served at this address.</p>"));
    } catch (const std::exception &e) {
        qWarning() << "[PlatformEmulator] Request failed:" << e.what();
        // A handler may already have answered before it threw, so a 500 goes out only while the
        // responder is still open.
        if (responder.isOpen())
            replyError(responder, 500, QStringLiteral("Internal error"));
    }
}

Json *PlatformEmulator::authenticate(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QByteArray header = request.headers.value("Authorization").trimmed();
    QString token;
    // The scheme is matched without regard to case and the header must be longer than the scheme,
    // so "bearer abc" gives "abc" and a bare "Bearer " gives an empty token.
    if (header.size() > 7 && header.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        token = QString::fromUtf8(header.mid(7)).trimmed();
    Json *account = m_state->accountForToken(token);
    if (!account) {
        // The message tells a missing token apart from one that matches no session.
        replyJson(responder, 401,
                  Json{{"success", false},
                       {"error", token.isEmpty() ? "Authentication required" : "Session expired or invalid"}});
        return nullptr;
    }
    return account;
}

} // namespace velcarion::emulator
