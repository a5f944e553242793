#pragma once
// JSON values keep their members in order and tell 3 from 3.0.

#include <QString>
#include <nlohmann/json.hpp>

namespace velcarion {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline QString toQ(const std::string &text) { return QString::fromStdString(text); }

} // namespace velcarion
