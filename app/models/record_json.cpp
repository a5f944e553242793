/*
 * Typed readers over a JSON object for record parsing. Each one looks a member up through member,
 * which treats absent and null the same, so the caller's fallback applies. A present value of
 * another kind throws RecordTypeError, naming the member, the expected kind and the actual type.
 * The check helpers validate without converting, and objectList validates a whole list of objects.
 * isoDateTime parses ISO-8601 text into a QDateTime on its own, without any JSON.
 */
#include "models/record_json.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace velcarion::recordjson {

namespace {

[[noreturn]] void wrongType(const char *name, const char *expected, const Json &value)
{
    throw RecordTypeError(std::string("type error: member \"") + name + "\" must be " + expected + ", but is "
                          + value.type_name());
}

} // namespace

// Null counts as absent here, so every reader below gives its fallback for {"x": null} just as for
// a missing "x".
const Json *member(const Json &object, const char *name)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw RecordTypeError(std::string("type error: ") + what + " must be an object, but is " + value.type_name());
    return value;
}

QString text(const Json &object, const char *name, const QString &fallback)
{
    const Json *value = member(object, name);
    if (!value)
        return fallback;
    if (!value->is_string())
        wrongType(name, "text", *value);
    return QString::fromStdString(value->get_ref<const std::string &>());
}

QString anyAsText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

int truncatedInt(const Json &object, const char *name, int fallback)
{
    const Json *value = member(object, name);
    if (!value)
        return fallback;
    if (!value->is_number())
        wrongType(name, "a number", *value);
    // Integers are clamped without going through double, so large 64-bit values compare exactly;
    // an unsigned 3000000000 gives INT_MAX.
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            auto v = value->get<std::uint64_t>();
            return v > std::uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(v);
        }
        auto v = value->get<std::int64_t>();
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return int(v);
    }
    // Reals are truncated before clamping: 3.9 gives 3, -3.9 gives -3, NaN gives 0, and anything
    // at or beyond an int bound, such as 1e20, gives that bound.
    double v = std::trunc(value->get<double>());
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

double real(const Json &object, const char *name, double fallback)
{
    const Json *value = member(object, name);
    if (!value)
        return fallback;
    if (!value->is_number())
        wrongType(name, "a number", *value);
    return value->get<double>();
}

void checkText(const Json &object, const char *name)
{
    if (const Json *value = member(object, name); value && !value->is_string())
        wrongType(name, "text", *value);
}

void checkNumber(const Json &object, const char *name)
{
    if (const Json *value = member(object, name); value && !value->is_number())
        wrongType(name, "a number", *value);
}

const Json *objectList(const Json &object, const char *name)
{
    const Json *value = member(object, name);
    if (!value)
        return nullptr;
    if (!value->is_array())
        wrongType(name, "a list", *value);
    // Every element is checked before the list is returned, so callers can iterate it as objects;
    // an empty list passes and is returned as it is.
    for (const Json &element : *value) {
        if (!element.is_object())
            throw RecordTypeError(std::string("type error: every element of \"") + name
                                  + "\" must be an object, but one is " + element.type_name());
    }
    return value;
}

std::optional<QDateTime> isoDateTime(const QString &text)
{
    // Date (extended or basic form), optional time after "T" or a blank, optional zone.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // QDate rejects impossible days such as month 13 or day 31 in a 30-day month, which the
    // pattern alone lets through.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Fraction digits become milliseconds: ".5" is padded to "500", and ".123456" is cut to "123".
    const int millis = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(hour, minute, second, millis);
    // An out-of-range field such as hour 24 or minute 60 makes QTime invalid, and the whole text
    // is refused.
    if (!time.isValid())
        return std::nullopt;

    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime);

    // A "Z" zone skips the offset step and leaves the wall time as UTC.
    QDateTime utc(date, time, Qt::UTC);
    if (!m.captured(9).isEmpty()) {
        const int hours = m.captured(10).toInt();
        const int minutes = m.captured(11).isEmpty() ? 0 : m.captured(11).toInt();
        if (minutes > 59)
            return std::nullopt;
        // For "+05:30" the offset is (5*60+30)*60 = 19800 s, which is subtracted to reach UTC; a
        // "-" sign adds it instead.
        const int offset = (hours * 60 + minutes) * 60;
        // The wall time was at the given offset: move it to UTC.
        utc = utc.addSecs(m.captured(9) == QLatin1String("-") ? offset : -offset);
    }
    return utc;
}

} // namespace velcarion::recordjson
