// The notes and questions operations. None of them looks at a "success" member of the answer.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/note_model.h"
#include "models/qa_question.h"
#include "models/record_json.h"
#include "services/api_operation.h"

#include <utility>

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

using Member = std::pair<const char *, QString>;

// An added note's or question's body: the module, the lecture named by one member, the time in it,
// the title and the text under its own member.
Json addedBody(const QString &subject, const Member &lecture, double videoTimestamp, const QString &title,
               const Member &text)
{
    Json body = Json::object();
    body["subject"] = toStd(subject);
    body[lecture.first] = toStd(lecture.second);
    body["videoTimestamp"] = videoTimestamp;
    body["title"] = toStd(title);
    body[text.first] = toStd(text.second);
    return body;
}

// Runs send() and reads its answer with read(); any failure, of the request or of the reading,
// becomes the failed result with its text.
template <typename T, typename Send, typename Read>
Task<ApiResponse<T>> fetch(Send send, Read read)
{
    try {
        HttpResponse response = co_await send();
        co_return ApiResponse<T>::ok(read(response));
    } catch (...) {
        co_return ApiResponse<T>::fail(api::failureText(std::current_exception()));
    }
}

} // namespace

Task<ApiResponse<QList<NoteModel>>> ApiService::getNotes(QString subject, QString videoId)
{
    co_return co_await fetch<QList<NoteModel>>(
        [&] { return m_httpClient->get(QStringLiteral("/api/v1/app/notes"), queryRequest(subject, videoId)); },
        [](const HttpResponse &response) { return readList<NoteModel>(response, "notes"); });
}

Task<ApiResponse<NoteModel>> ApiService::addNote(QString content, QString subject, QString title, QString videoId,
                                                 double videoTimestamp)
{
    co_return co_await fetch<NoteModel>(
        [&] {
            return m_httpClient->post(QStringLiteral("/api/v1/app/notes"),
                                      addedBody(subject, {"videoId", videoId}, videoTimestamp, title,
                                                {"content", content}));
        },
        [](const HttpResponse &response) { return readAdded<NoteModel>(response, "note"); });
}

Task<ApiResponse<QList<QaQuestion>>> ApiService::getQa(QString subject)
{
    co_return co_await fetch<QList<QaQuestion>>(
        [&] { return m_httpClient->get(QStringLiteral("/api/v1/app/qa"), queryRequest(subject, std::nullopt)); },
        [](const HttpResponse &response) { return readList<QaQuestion>(response, "questions"); });
}

Task<ApiResponse<QaQuestion>> ApiService::addQa(QString description, QString subject, QString title,
                                                QString videoTitle, double videoTimestamp)
{
    co_return co_await fetch<QaQuestion>(
        [&] {
            return m_httpClient->post(QStringLiteral("/api/v1/app/qa"),
                                      addedBody(subject, {"videoTitle", videoTitle}, videoTimestamp, title,
                                                {"description", description}));
        },
        [](const HttpResponse &response) { return readAdded<QaQuestion>(response, "question"); });
}

} // namespace velcarion
