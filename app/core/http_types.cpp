/*
 * Builds the address a request goes to from the client's base address, the request's path and its
 * query pairs.
 */
#include "core/http_types.h"

namespace velcarion {

QUrl HttpRequest::resolvedUrl(const QString &baseUrl) const
{
    const bool absolute = path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                          path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QUrl url(absolute ? path : baseUrl + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        // Encode every reserved character ourselves: QUrlQuery would leave "+" (a space to most servers).
        QByteArray encoded = url.query(QUrl::FullyEncoded).toLatin1();
        for (const auto &item : query) {
            if (!encoded.isEmpty())
                encoded += '&';
            // A query already in the path is kept: path "/x?a=1" with the pair ("q", "a+b") ends
            // as "?a=1&q=a%2Bb".
            encoded += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    return url;
}

} // namespace velcarion
