#pragma once
// A page a screen opens in the browser: external application first, then the default way. A request
// that raises is logged; when no browser opened, a snack bar gives the address to open by hand.

#include "engine/task.h"

#include <QString>

class QObject;

namespace velcarion {

// Nothing follows once screen is destroyed. failureLine starts the debug line of a request that raised.
Task<void> openInBrowser(const QObject *screen, QString address, QString failureLine);

} // namespace velcarion
