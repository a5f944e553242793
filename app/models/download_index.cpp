#include "models/download_index.h"

#include <algorithm>
#include <exception>
#include <string>

namespace velcarion::download_index {

namespace {

const char *const blanks = " \t\r\n";

// Where the element that begins at start ends: the ',' or ']' after it outside strings and nesting,
// or the text's end when there is none.
size_t elementEnd(const std::string &text, size_t start)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
        else if (depth == 0 && (c == ',' || c == ']'))
            return i;
    }
    return text.size();
}

// The first element that begins after a ',' between from and limit, is an object ('{') and is
// whole JSON: where the list goes on after a damaged element that left a brace or quote open (its
// scan then ran over the elements after it).
std::optional<size_t> nextWholeElement(const std::string &text, size_t from, size_t limit)
{
    for (size_t comma = text.find(',', from); comma < limit; comma = text.find(',', comma + 1)) {
        const size_t start = text.find_first_not_of(blanks, comma + 1);
        if (start == std::string::npos)
            return std::nullopt;
        if (text[start] == '{' && Json::accept(text.substr(start, elementEnd(text, start) - start)))
            return start;
    }
    return std::nullopt;
}

// The JSON kind of a text that is not a list, for the log.
QString kindOf(const std::string &text)
{
    try {
        return QString::fromUtf8(Json::parse(text).type_name());
    } catch (const std::exception &) {
        return QStringLiteral("unreadable text");
    }
}

Element readElement(const std::string &text)
{
    Element element;
    try {
        element.item = DownloadItem::fromJson(Json::parse(text));
    } catch (const std::exception &error) {
        element.error = QString::fromUtf8(error.what());
    }
    return element;
}

} // namespace

Reading read(const QString &text)
{
    const std::string raw = text.toStdString();
    Reading reading;
    const size_t open = raw.find_first_not_of(blanks);
    if (open == std::string::npos || raw[open] != '[') {
        reading.notAList = kindOf(raw);
        return reading;
    }
    for (size_t start = open + 1;;) {
        const size_t end = elementEnd(raw, start);
        const std::string element = raw.substr(start, end - start);
        const bool last = end >= raw.size() || raw[end] == ']';
        if (element.find_first_not_of(blanks) == std::string::npos && last) {
            reading.cutShort = end >= raw.size();
            return reading;
        }
        Element read = readElement(element);
        if (!read.item) {
            // A damaged element costs only itself: when its scan ran over whole elements, the list
            // goes on at the first of them.
            if (const std::optional<size_t> next = nextWholeElement(raw, start, end)) {
                const size_t comma = raw.rfind(',', *next);
                reading.elements.push_back(readElement(raw.substr(start, comma - start)));
                start = *next;
                continue;
            }
        }
        reading.elements.push_back(std::move(read));
        if (last) {
            // No closing bracket: the last element may be a piece of one.
            reading.cutShort = end >= raw.size();
            return reading;
        }
        start = end + 1;
    }
}

QString write(const QList<DownloadItem> &items)
{
    Json list = Json::array();
    for (const DownloadItem &item : items)
        list.push_back(item.toJson());
    return QString::fromStdString(list.dump());
}

} // namespace velcarion::download_index
