#pragma once

namespace velcarion {

// Emits owner's signal when value differs from what listeners were last told, and remembers it:
// holders that change a property several times within one step notify once, with the final value.
template <typename Owner, typename Value>
void notifyIfChanged(Owner *owner, const Value &value, Value &told, void (Owner::*signal)())
{
    if (value == told)
        return;
    told = value;
    emit(owner->*signal)();
}

} // namespace velcarion
