#pragma once
// Small answer helpers shared by the emulator's route groups.

#include "platform_state.h"

#include "engine/http/loopback_http_server.h"

#include <QUrlQuery>

namespace velcarion::emulator {

inline void replyJson(HttpServerResponder &responder, int status, const Json &body, bool cors = false)
{
    HttpHeaders headers{{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
    if (cors)
        headers.set("Access-Control-Allow-Origin", "*");
    responder.respond(status, headers, QByteArray::fromStdString(body.dump()));
}

// The platform's failure shape: {"success": false, "error": text}.
inline void replyError(HttpServerResponder &responder, int status, const QString &error)
{
    replyJson(responder, status, Json{{"success", false}, {"error", s(error)}});
}

inline void replyHtml(HttpServerResponder &responder, int status, const QString &html)
{
    responder.respond(status, HttpHeaders{{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                      html.toUtf8());
}

inline void replyRedirect(HttpServerResponder &responder, const QUrl &target)
{
    responder.respond(302, HttpHeaders{{"Location", target.toEncoded()}, {"Cache-Control", "no-store"}});
}

// The address with the items added to its query, each value percent-encoded.
inline QUrl withQuery(QUrl url, const QList<QPair<QString, QString>> &items)
{
    QUrlQuery query(url);
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

// A JSON body as an object; a discarded value when it is not one.
inline Json parseJsonObject(const QByteArray &body)
{
    Json value = Json::parse(body.toStdString(), nullptr, false);
    return value.is_object() ? value : Json(Json::value_t::discarded);
}

// The fields of a form (application/x-www-form-urlencoded): a POST body, or the query of a form
// sent with GET. A '+' is a blank and only then are %XX sequences decoded, so an encoded "%2B"
// stays a plus; the decoded bytes are UTF-8.
class FormFields {
public:
    explicit FormFields(const QByteArray &encoded)
    {
        for (const QByteArray &pair : encoded.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            m_items.append({decode(eq < 0 ? pair : pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
        }
    }

    // The first field of that name; empty when there is none.
    QString value(const QString &key) const
    {
        for (const auto &[name, value] : m_items)
            if (name == key)
                return value;
        return {};
    }
    const QList<QPair<QString, QString>> &items() const { return m_items; }

private:
    static QString decode(QByteArray text)
    {
        text.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
    }

    QList<QPair<QString, QString>> m_items;
};

inline FormFields parseForm(const QByteArray &body) { return FormFields(body); }

// The query of a request as form fields (what a browser sends for a form with method "get").
inline FormFields queryForm(const HttpServerRequest &request)
{
    const qsizetype mark = request.target.indexOf('?');
    return FormFields(mark < 0 ? QByteArray() : request.target.mid(mark + 1));
}

inline QString html(const QString &text) { return text.toHtmlEscaped(); }

} // namespace velcarion::emulator
