/*
 * Reads one answer. The author keeps its default when absent, and createdAt is type-checked but
 * never stored.
 */
#include "models/qa_answer.h"

#include "models/record_json.h"

namespace velcarion {

QaAnswer QaAnswer::fromJson(const Json &map)
{
    using namespace recordjson;
    requireObject(map, "an answer");
    QaAnswer answer;
    answer.author = text(map, "author", answer.author);
    answer.content = text(map, "content");
    checkText(map, "createdAt");
    return answer;
}

} // namespace velcarion
