#pragma once
// The application's side of the display-wake channel: keep the display awake while a lecture plays.

namespace velcarion {

class Wakelock {
public:
    // Not awaited: a failure of the plugin only reaches the log.
    static void toggle(bool enable);
};

} // namespace velcarion
