#pragma once
// Checks the download index's reader on any bytes: it never fails; a text that is a JSON list is
// read element for element (an item exactly where DownloadItem::fromJson reads one, with the same
// key) and is never cut short; and a cut of such a list that does not end at a closing bracket is
// cut short and reads the elements before the cut as the whole list does. Shared by the fuzzer and
// the corpus replay test.

#include "models/download_index.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <exception>
#include <string>

namespace velcarion::fuzz {

// How deep a JSON text nests, strings aside.
inline size_t nestingOf(const std::string &text)
{
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// The element as the whole list's reading should give it: the key, or "error".
inline QString expectedElement(const Json &json)
{
    try {
        return DownloadItem::fromJson(json).key();
    } catch (const std::exception &) {
        return QStringLiteral("error");
    }
}

inline QString readElement(const download_index::Element &element)
{
    return element.item ? element.item->key() : QStringLiteral("error");
}

inline QString checkDownloadIndex(const QByteArray &input)
{
    const QString text = QString::fromUtf8(input);
    const download_index::Reading reading = download_index::read(text);
    const std::string raw = text.toStdString();
    const Json json = Json::parse(raw, nullptr, false);
    // Deeper lists than any index holds are read as damaged; a byte order mark is no list; the JSON
    // parser takes a NUL for the text's end.
    if (json.is_discarded() || nestingOf(raw) > 32 || raw.rfind("\xEF\xBB\xBF", 0) == 0
        || raw.find('\0') != std::string::npos)
        return {};
    if (!json.is_array())
        return reading.notAList.isEmpty() ? QStringLiteral("a JSON %1 read as a list").arg(json.type_name()) : QString();
    if (!reading.notAList.isEmpty() || reading.cutShort)
        return QStringLiteral("a whole list read as not a list or as cut short");
    if (reading.elements.size() != json.size())
        return QStringLiteral("a list of %1 elements read as %2").arg(json.size()).arg(reading.elements.size());
    for (size_t i = 0; i < json.size(); ++i) {
        if (readElement(reading.elements[i]) != expectedElement(json[i]))
            return QStringLiteral("element %1 read as %2, not %3").arg(i).arg(readElement(reading.elements[i]), expectedElement(json[i]));
    }
    // Cuts at a few places after the opening bracket.
    const size_t open = raw.find('[');
    for (const size_t cut : {raw.size() / 3, raw.size() / 2, raw.size() - 1, open + 1 + raw.size() % 97}) {
        if (cut <= open || cut >= raw.size())
            continue;
        const std::string piece = raw.substr(0, cut);
        if (piece[piece.find_last_not_of(" \t\r\n")] == ']')
            continue;
        const download_index::Reading cutReading = download_index::read(QString::fromStdString(piece));
        if (!cutReading.cutShort || !cutReading.notAList.isEmpty())
            return QStringLiteral("the list cut after %1 bytes is not read as cut short").arg(cut);
        if (cutReading.elements.size() > reading.elements.size())
            return QStringLiteral("the list cut after %1 bytes has more elements than the whole").arg(cut);
        for (size_t i = 0; i + 1 < cutReading.elements.size(); ++i) {
            if (readElement(cutReading.elements[i]) != readElement(reading.elements[i]))
                return QStringLiteral("the list cut after %1 bytes reads element %2 otherwise").arg(cut).arg(i);
        }
    }
    return {};
}

} // namespace velcarion::fuzz
