#pragma once
// The letter shown for a student without a picture: the first character of the name, upper-cased,
// or fallback when there is no student or the name is empty.

#include "models/user_model.h"

#include <QString>

#include <optional>

namespace velcarion {

inline QString userInitial(const std::optional<UserModel> &user, const QString &fallback)
{
    if (!user || user->name.isEmpty())
        return fallback;
    const QString &name = user->name;
    // A character outside the basic plane is two UTF-16 units.
    const qsizetype length = name.size() > 1 && name.at(0).isHighSurrogate() ? 2 : 1;
    return name.left(length).toUpper();
}

} // namespace velcarion
