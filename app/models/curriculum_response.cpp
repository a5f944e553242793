/*
 * Reads the backend's curriculum answer: the two totals are only type-checked and then dropped,
 * and each element of "modules" becomes a ModuleItem through ModuleItem::fromJson, kept in the
 * answer's order.
 */
#include "models/curriculum_response.h"

#include "models/record_json.h"

namespace velcarion {

CurriculumResponse CurriculumResponse::fromJson(const Json &map)
{
    using namespace recordjson;
    requireObject(map, "the curriculum answer");
    checkNumber(map, "totalModules");
    checkNumber(map, "totalVideos");
    CurriculumResponse response;
    if (const Json *list = objectList(map, "modules")) {
        response.modules.reserve(qsizetype(list->size()));
        for (const Json &element : *list)
            response.modules.append(ModuleItem::fromJson(element));
    }
    return response;
}

} // namespace velcarion
