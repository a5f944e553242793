#pragma once
// The application's side of the documents-folder channel.

#include "engine/task.h"

#include <QString>

#include <optional>

namespace velcarion {

class DocumentsFolder {
public:
    // The user's documents folder (XDG documents), or nothing when the system has none.
    static Task<std::optional<QString>> documentsPath();
    // The application-support folder (XDG data folder of this application), or nothing.
    static Task<std::optional<QString>> applicationSupportPath();
};

} // namespace velcarion
