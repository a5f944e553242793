// The notes and questions operations. None of them looks at a "success" member of the answer.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/note_model.h"
#include "models/qa_question.h"
#include "models/record_json.h"
#include "services/api_operation.h"

namespace velcarion {

namespace {

// A list answer: a bare JSON list, or an object whose listMember is a list; any other body is an
// empty list. An element that is not an object, or a member of the wrong type, raises.
template <typename T>
QList<T> readList(const HttpResponse &response, const char *listMember)
{
    QList<T> items;
    if (response.kind != BodyKind::Json)
        return items;
    const Json *list = nullptr;
    if (response.json.is_array()) {
        list = &response.json;
    } else if (response.json.is_object()) {
        auto it = response.json.find(listMember);
        if (it != response.json.end() && it->is_array())
            list = &*it;
    }
    if (!list)
        return items;
    items.reserve(qsizetype(list->size()));
    for (const Json &element : *list)
        items.append(T::fromJson(recordjson::requireObject(element, "every list element")));
    return items;
}

// An added record: the object's recordMember when present and not null, else the object itself.
template <typename T>
T readAdded(const HttpResponse &response, const char *recordMember)
{
    const Json &body = api::requireObject(response);
    auto it = body.find(recordMember);
    const Json &record = (it != body.end() && !it->is_null()) ? *it : body;
    return T::fromJson(recordjson::requireObject(record, recordMember));
}

HttpRequest queryRequest(const QString &subject, const std::optional<QString> &videoId)
{
    HttpRequest request;
    request.query.append(qMakePair(QStringLiteral("subject"), subject));
    if (videoId)
        request.query.append(qMakePair(QStringLiteral("videoId"), *videoId));
    return request;
}

Json noteBody(const QString &subject, const QString &videoId, double videoTimestamp, const QString &title,
              const QString &content)
{
    Json body = Json::object();
    body["subject"] = toStd(subject);
    body["videoId"] = toStd(videoId);
    body["videoTimestamp"] = videoTimestamp;
    body["title"] = toStd(title);
    body["content"] = toStd(content);
    return body;
}

Json questionBody(const QString &subject, const QString &videoTitle, double videoTimestamp, const QString &title,
                  const QString &description)
{
    Json body = Json::object();
    body["subject"] = toStd(subject);
    body["videoTitle"] = toStd(videoTitle);
    body["videoTimestamp"] = videoTimestamp;
    body["title"] = toStd(title);
    body["description"] = toStd(description);
    return body;
}

} // namespace

Task<ApiResponse<QList<NoteModel>>> ApiService::getNotes(QString subject, QString videoId)
{
    try {
        HttpResponse response =
            co_await m_httpClient->get(QStringLiteral("/api/v1/app/notes"), queryRequest(subject, videoId));
        co_return ApiResponse<QList<NoteModel>>::ok(readList<NoteModel>(response, "notes"));
    } catch (...) {
        co_return ApiResponse<QList<NoteModel>>::fail(api::failureText(std::current_exception()));
    }
}

Task<ApiResponse<NoteModel>> ApiService::addNote(QString content, QString subject, QString title, QString videoId,
                                                 double videoTimestamp)
{
    try {
        const Json body = noteBody(subject, videoId, videoTimestamp, title, content);
        HttpResponse response = co_await m_httpClient->post(QStringLiteral("/api/v1/app/notes"), body);
        co_return ApiResponse<NoteModel>::ok(readAdded<NoteModel>(response, "note"));
    } catch (...) {
        co_return ApiResponse<NoteModel>::fail(api::failureText(std::current_exception()));
    }
}

Task<ApiResponse<QList<QaQuestion>>> ApiService::getQa(QString subject)
{
    try {
        HttpResponse response =
            co_await m_httpClient->get(QStringLiteral("/api/v1/app/qa"), queryRequest(subject, std::nullopt));
        co_return ApiResponse<QList<QaQuestion>>::ok(readList<QaQuestion>(response, "questions"));
    } catch (...) {
        co_return ApiResponse<QList<QaQuestion>>::fail(api::failureText(std::current_exception()));
    }
}

Task<ApiResponse<QaQuestion>> ApiService::addQa(QString description, QString subject, QString title,
                                                QString videoTitle, double videoTimestamp)
{
    try {
        const Json body = questionBody(subject, videoTitle, videoTimestamp, title, description);
        HttpResponse response = co_await m_httpClient->post(QStringLiteral("/api/v1/app/qa"), body);
        co_return ApiResponse<QaQuestion>::ok(readAdded<QaQuestion>(response, "question"));
    } catch (...) {
        co_return ApiResponse<QaQuestion>::fail(api::failureText(std::current_exception()));
    }
}

} // namespace velcarion
