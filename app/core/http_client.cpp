#include "core/http_client.h"

#include <QNetworkAccessManager>

namespace velcarion {

// Work in progress: requests land shortly.
HttpClient::HttpClient(HttpClientOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_manager(new QNetworkAccessManager(this))
{
}
HttpClient::~HttpClient() = default;
void HttpClient::addHooks(HttpHooks hooks) { m_hooks.append(std::move(hooks)); }

} // namespace velcarion
