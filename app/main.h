#pragma once
// The entry of the application library.

#include "engine/task.h"

namespace velcarion {

// Prepares the UI binding, the orientation, libmpv and the encrypted store, in that order, then
// mounts the app root. Raises (before mounting) when a step fails.
Task<void> appMain();

} // namespace velcarion
