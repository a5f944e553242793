#pragma once
// The backend's curriculum answer: the course's modules in the answer's order.

#include "core/json.h"
#include "models/module_item.h"

#include <QList>

namespace velcarion {

struct CurriculumResponse {
    QList<ModuleItem> modules;

    // Reads the whole answer object. "modules" absent or null gives no modules; "totalModules" and
    // "totalVideos", when present, must be numbers (not kept). Raises RecordTypeError otherwise.
    static CurriculumResponse fromJson(const Json &map);
};

} // namespace velcarion
