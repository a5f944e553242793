#include "engine/http/loopback_http_server.h"

#include <QTcpServer>

namespace velcarion {

// Work in progress: the connection handling lands shortly.
LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {}
LoopbackHttpServer::~LoopbackHttpServer() = default;
void LoopbackHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }
bool LoopbackHttpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }
void LoopbackHttpServer::close() { m_server->close(); }
bool LoopbackHttpServer::isListening() const { return m_server->isListening(); }
quint16 LoopbackHttpServer::port() const { return m_server->serverPort(); }
QUrl LoopbackHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }
void LoopbackHttpServer::dropAllConnections() {}
int LoopbackHttpServer::openConnectionCount() const { return 0; }

} // namespace velcarion
