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

// A JSON body as an object; a discarded value when it is not one.
inline Json parseJsonObject(const QByteArray &body)
{
    Json value = Json::parse(body.toStdString(), nullptr, false);
    return value.is_object() ? value : Json(Json::value_t::discarded);
}

// A form body (application/x-www-form-urlencoded) as query items.
inline QUrlQuery parseForm(const QByteArray &body)
{
    QByteArray text = body;
    text.replace('+', ' '); // forms encode blanks as '+'
    return QUrlQuery(QString::fromUtf8(text));
}

inline QString formValue(const QUrlQuery &form, const QString &key)
{
    return form.queryItemValue(key, QUrl::FullyDecoded);
}

inline QString html(const QString &text) { return text.toHtmlEscaped(); }

} // namespace velcarion::emulator
