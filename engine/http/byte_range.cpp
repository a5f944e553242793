#include "engine/http/byte_range.h"

namespace velcarion {

namespace {

// A decimal number of digits only; -1 when empty or not a number.
qint64 parseNumber(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
    }
    bool ok = false;
    // toLongLong fails when the digits exceed qint64, which also gives -1.
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : -1;
}

RangeAnswer whole(qint64 total)
{
    return RangeAnswer{200, 0, total, {}};
}

} // namespace

RangeAnswer resolveByteRange(const QByteArray &header, qint64 total)
{
    const QByteArray spec = header.trimmed();
    // The "bytes=" unit matches in any case; any other unit gets the whole body.
    if (spec.isEmpty() || !spec.toLower().startsWith("bytes="))
        return whole(total);
    const QByteArray set = spec.mid(6).trimmed();
    if (set.contains(','))
        return whole(total); // several ranges are not served; the whole body is a valid answer
    const int dash = set.indexOf('-');
    if (dash < 0)
        return whole(total);
    const QByteArray firstText = set.left(dash).trimmed();
    const QByteArray lastText = set.mid(dash + 1).trimmed();

    qint64 first = 0;
    // last defaults to the final byte, which serves the "a-" and "-n" forms.
    qint64 last = total - 1;
    if (firstText.isEmpty()) {
        // "bytes=-n": the last n bytes
        const qint64 suffix = parseNumber(lastText);
        if (suffix < 0)
            return whole(total);
        // "-0" asks for nothing, and an empty body has no bytes to give; both cases get 416.
        if (suffix == 0 || total == 0)
            return RangeAnswer{416, 0, 0, "bytes */" + QByteArray::number(total)};
        // With total 1000, "bytes=-100" gives first 900 and "bytes 900-999/1000"; a suffix longer
        // than the body starts at 0.
        first = qMax<qint64>(0, total - suffix);
    } else {
        first = parseNumber(firstText);
        if (first < 0)
            return whole(total);
        if (!lastText.isEmpty()) {
            const qint64 end = parseNumber(lastText);
            // An end before the start makes the range malformed, so the whole body is sent.
            if (end < 0 || end < first)
                return whole(total);
            // With total 1000, "bytes=500-2000" clamps last to 999 and gives length 500.
            last = qMin(end, total - 1);
        }
        // A start past the end gets 416, even when an end was given.
        if (first >= total)
            return RangeAnswer{416, 0, 0, "bytes */" + QByteArray::number(total)};
    }
    const qint64 length = last - first + 1;
    return RangeAnswer{206, first, length,
                       "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                           QByteArray::number(total)};
}

} // namespace velcarion
