#include "models/download_index.h"

#include <algorithm>
#include <exception>
#include <string>

namespace velcarion::download_index {

namespace {

// The elements of a JSON list, each as its own text: the scan follows strings and nesting, so that
// one damaged element costs only itself. Nothing when the text is not a list at all.
struct ListTexts {
    std::vector<std::string> texts;
    bool cutShort = false;
};

std::optional<ListTexts> splitList(const std::string &text)
{
    size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string::npos || text[i] != '[')
        return std::nullopt;
    ListTexts elements;
    int depth = 0;
    bool inString = false, escaped = false;
    size_t start = i + 1;
    for (++i; i < text.size(); ++i) {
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
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (depth == 0 && (c == ',' || c == ']')) {
            std::string element = text.substr(start, i - start);
            if (element.find_first_not_of(" \t\r\n") != std::string::npos || c == ',')
                elements.texts.push_back(std::move(element));
            start = i + 1;
            if (c == ']')
                return elements;
        }
    }
    // No closing bracket: what follows the last separator may be a whole element or a piece of one.
    elements.cutShort = true;
    std::string tail = text.substr(std::min(start, text.size()));
    if (tail.find_first_not_of(" \t\r\n") != std::string::npos)
        elements.texts.push_back(std::move(tail));
    return elements;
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
    const std::optional<ListTexts> list = splitList(raw);
    if (!list) {
        reading.notAList = kindOf(raw);
        return reading;
    }
    reading.cutShort = list->cutShort;
    reading.elements.reserve(list->texts.size());
    for (const std::string &element : list->texts)
        reading.elements.push_back(readElement(element));
    return reading;
}

QString write(const QList<DownloadItem> &items)
{
    Json list = Json::array();
    for (const DownloadItem &item : items)
        list.push_back(item.toJson());
    return QString::fromStdString(list.dump());
}

} // namespace velcarion::download_index
