/*
 * Reads a question with its answers, taking the author from "userName" when present and from
 * "author" otherwise. Several members are only type-checked.
 */
#include "models/qa_question.h"

#include "models/record_json.h"

namespace velcarion {

QaQuestion QaQuestion::fromJson(const Json &map)
{
    using namespace recordjson;
    requireObject(map, "a question");
    QaQuestion question;
    question.title = text(map, "title");
    question.description = text(map, "description");
    // When "userName" is present, "author" is not read at all, so a wrongly typed "author" then
    // passes unnoticed.
    if (member(map, "userName"))
        question.author = text(map, "userName");
    else
        question.author = text(map, "author", question.author);
    if (const Json *list = objectList(map, "answers")) {
        question.answers.reserve(qsizetype(list->size()));
        // Any answer that fails to parse raises out of the loop and fails the whole question.
        for (const Json &element : *list)
            question.answers.append(QaAnswer::fromJson(element));
    }
    checkText(map, "subject");
    checkNumber(map, "videoTimestamp");
    checkText(map, "createdAt");
    return question;
}

QVariantList QaQuestion::answersForQml() const
{
    QVariantList list;
    list.reserve(answers.size());
    for (const QaAnswer &answer : answers)
        list.append(QVariant::fromValue(answer));
    return list;
}

} // namespace velcarion
