#pragma once
// The entry of the application library.

#include "engine/task.h"

namespace velcarion {

// Prepares the UI binding, the orientation and the encrypted store, in that order, mounts the app
// root, and once its first frame is on screen opens libmpv. Raises when a step fails (before
// mounting for the first three).
Task<void> appMain();

} // namespace velcarion
