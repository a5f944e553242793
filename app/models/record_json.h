#pragma once
// Reading helpers shared by the records: an absent or null member gives the default, a present
// member of the wrong type raises RecordTypeError (the whole read fails).

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velcarion {

class RecordTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace recordjson {

// The member, or nullptr when it is absent or null.
const Json *member(const Json &object, const char *name);

// Raises RecordTypeError unless value is a JSON object.
const Json &requireObject(const Json &value, const char *what);

// Text member; wrong type raises.
QString text(const Json &object, const char *name, const QString &fallback = {});
// Any JSON value taken as its text form: a text as is, 42 as "42", 4.5 as "4.5", true as "true".
QString anyAsText(const Json &value);
// Number member truncated toward zero (clamped to the int range).
int truncatedInt(const Json &object, const char *name, int fallback);
// Number member as a real.
double real(const Json &object, const char *name, double fallback);
// Raises unless the member is absent, null or of the named kind.
void checkText(const Json &object, const char *name);
void checkNumber(const Json &object, const char *name);
// Raises unless the member is absent, null, or a list of objects. Gives nullptr for absent/null.
const Json *objectList(const Json &object, const char *name);
// An ISO-8601 date-time in the extended or basic form ("2024-05-01T13:45:12Z", "20240501T134512Z"),
// time and zone optional: UTC when a zone is given, local time otherwise; nothing when it is no date.
std::optional<QDateTime> isoDateTime(const QString &text);

} // namespace recordjson
} // namespace velcarion
