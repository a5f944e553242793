#include "models/download_index.h"

#include <algorithm>
#include <exception>
#include <string>
#include <unordered_map>

namespace velcarion::download_index {

namespace {

const char *const blanks = " \t\r\n";
const size_t maxDepth = 64;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A character that may stand outside a string in JSON: structure, numbers and the letters of
// true, false and null. Anything else there means the scan has lost track (a quote gone or added
// turns text into structure) or the element is garbage.
bool mayStandOutsideStrings(char c)
{
    switch (c) {
    case '{': case '}': case '[': case ']': case ',': case ':': case '-': case '+': case '.':
    case 't': case 'r': case 'u': case 'e': case 'f': case 'a': case 'l': case 's': case 'n': case 'E':
        return true;
    default:
        return isBlank(c) || (c >= '0' && c <= '9');
    }
}

// How the scan of one element ended.
struct Scan {
    enum Kind {
        Comma, // at pos, the ',' after the element
        Close, // at pos, the list's closing ']' (nothing but blanks after it)
        End,   // the text ended; whole tells whether the element was closed by then
        Broken // at pos, a character the element cannot hold there: a closer that does not match,
               // one with nothing open (outsideClose), or one that may not stand outside a string
    };
    Kind kind = End;
    size_t pos = 0;
    bool whole = false;
    bool outsideClose = false;
    bool inString = false; // at the text's end
};

// The reader's view of the text: the element scanner and what the resynchronisation learns,
// remembered by position so that no stretch of text is scanned over and over.
class Reader {
public:
    explicit Reader(const std::string &text)
        : m_text(text)
    {
        const size_t last = text.find_last_not_of(blanks);
        m_lastNonBlank = last == std::string::npos ? 0 : last;
        // Where a top-level element may begin: a '{' after a ',' and before a '"' (with blanks
        // between or not). No string holds it, but at its end.
        char previous = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '{' && previous == ',' && skipBlanks(i + 1) < text.size() && text[skipBlanks(i + 1)] == '"')
                m_candidates.push_back(i);
            if (!isBlank(c))
                previous = c;
        }
    }

    Reading read(size_t open);

private:
    // Scans the element that begins at start with strings, escapes and nesting followed. When
    // nested is given, it receives the '{' positions the scan saw inside a container of the element
    // (an array of it, or an object inside the element's own object): values in an element, as far
    // as this scan's view can be trusted (until it breaks).
    Scan scan(size_t start, std::vector<size_t> *nested = nullptr) const
    {
        std::string open;
        bool inString = false, escaped = false;
        // A string or a bracket closed the element's value: only a ',' or a ']' may follow.
        bool closed = false;
        for (size_t i = start; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"') {
                    inString = false;
                    closed = open.empty();
                }
                continue;
            }
            if (closed && !isBlank(c) && c != ',' && c != ']' && c != '}')
                return {Scan::Broken, i, false, false};
            switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                if (nested && c == '{' && (open.size() >= 2 || (open.size() == 1 && open.back() == '[')))
                    nested->push_back(i);
                // Far deeper than any element is: the scan has lost track (which also keeps the
                // scans from the resynchronisation's many starting points short).
                if (open.size() == maxDepth)
                    return {Scan::Broken, i, false, false};
                open.push_back(c);
                break;
            case '}':
            case ']':
                if (open.empty()) {
                    if (c == ']' && i == m_lastNonBlank)
                        return {Scan::Close, i, true, false};
                    return {Scan::Broken, i, false, true};
                }
                if ((c == '}') != (open.back() == '{'))
                    return {Scan::Broken, i, false, false};
                open.pop_back();
                closed = open.empty();
                break;
            case ',':
                if (open.empty())
                    return {Scan::Comma, i, true, false};
                break;
            default:
                if (!mayStandOutsideStrings(c))
                    return {Scan::Broken, i, false, false};
            }
        }
        return {Scan::End, m_text.size(), !inString && open.empty(), false, inString};
    }

    size_t skipBlanks(size_t from) const
    {
        const size_t next = m_text.find_first_not_of(blanks, from);
        return next == std::string::npos ? m_text.size() : next;
    }

    // The text from from to to, less the blanks at its end.
    std::string text(size_t from, size_t to) const
    {
        const size_t last = m_text.find_last_not_of(blanks, to - 1);
        return last == std::string::npos || last < from ? std::string() : m_text.substr(from, last + 1 - from);
    }

    // Whether the elements from start on run on to the end of the list (or of the text) or to a
    // damaged element, rather than to a closer of something opened before start: a run of values
    // inside an element ends at its container's ']' or '}'.
    bool runsOnAtTopLevel(size_t start)
    {
        std::vector<size_t> path;
        bool result = true;
        for (size_t at = start;;) {
            if (const auto known = m_runsOn.find(at); known != m_runsOn.end()) {
                result = known->second;
                break;
            }
            path.push_back(at);
            if (at >= m_text.size())
                break;
            if (m_text[at] != '{') {
                // Every element of the list is an object: this is the list's end, or a run of
                // values in an element.
                result = m_text[at] == ']' && at == m_lastNonBlank;
                break;
            }
            const Scan element = scan(at);
            if (element.kind == Scan::Comma) {
                const size_t next = skipBlanks(element.pos + 1);
                if (next < m_text.size() && m_text[next] != '{' && !(m_text[next] == ']' && next == m_lastNonBlank)) {
                    // No object follows: a damaged element, or a whole value followed by more
                    // values. Those end at the ']' of an array when they are items of an element
                    // (a '{' after a ',' stands in no object), at a '}' when a brace added to an
                    // element closed it early.
                    result = !Json::accept(m_text.substr(at, element.pos - at)) || !endsInAnArray(next);
                    break;
                }
                at = next;
                continue;
            }
            result = !(element.kind == Scan::Broken && element.outsideClose);
            break;
        }
        for (const size_t at : path)
            m_runsOn[at] = result;
        return result;
    }

    // Whether the values from start on end at a ']' that closes nothing they opened.
    bool endsInAnArray(size_t start) const
    {
        for (size_t at = start;;) {
            const Scan value = scan(at);
            if (value.kind != Scan::Comma)
                return value.kind == Scan::Broken && value.outsideClose && m_text[value.pos] == ']';
            at = value.pos + 1;
        }
    }

    // The first position after start and before limit where a top-level element begins, for the
    // element at start that is damaged. It is a candidate position not inside a container of the
    // damaged element as far as that element's scan could tell (nested), where either a whole JSON
    // object begins, followed by a ',', the list's end or the text's end, from which the elements
    // run on at the top level; or, when damaged is true, an object that is damaged too (its scan
    // breaks on something other than a closer of what it did not open).
    std::optional<size_t> resynchronise(size_t start, size_t limit, const std::vector<size_t> &nested, bool damaged)
    {
        for (auto it = std::upper_bound(m_candidates.begin(), m_candidates.end(), start);
             it != m_candidates.end() && *it < limit; ++it) {
            const size_t at = *it;
            if (std::binary_search(nested.begin(), nested.end(), at))
                continue;
            const Scan element = scan(at);
            if (element.kind == Scan::Broken && element.outsideClose)
                continue;
            const bool whole = element.kind != Scan::Broken && element.whole
                               && Json::accept(m_text.substr(at, element.pos - at));
            if (!whole) {
                if (damaged)
                    return at;
                continue;
            }
            if (element.kind != Scan::Comma || runsOnAtTopLevel(skipBlanks(element.pos + 1)))
                return at;
        }
        return std::nullopt;
    }

    const std::string &m_text;
    size_t m_lastNonBlank = 0;
    std::vector<size_t> m_candidates;
    std::unordered_map<size_t, bool> m_runsOn;
};

// The JSON kind of a text that is not a list, for the log.
QString kindOf(const std::string &text)
{
    try {
        return QString::fromUtf8(Json::parse(text).type_name());
    } catch (const std::exception &) {
        return QStringLiteral("unreadable text");
    }
}

// One element's text read: the element, whether the text is JSON at all, and for one that is not,
// whether the text ends before the JSON could (a piece of an element cut short).
struct Piece {
    Element element;
    bool json = false;
    bool endsEarly = false;
};

Piece readPiece(const std::string &text)
{
    Piece piece;
    try {
        const Json json = Json::parse(text);
        piece.json = true;
        piece.element.item = DownloadItem::fromJson(json);
    } catch (const Json::parse_error &error) {
        piece.element.error = QString::fromUtf8(error.what());
        piece.endsEarly = error.byte > text.size();
    } catch (const std::exception &error) {
        piece.element.error = QString::fromUtf8(error.what());
    }
    return piece;
}

Reading Reader::read(size_t open)
{
    Reading reading;
    std::vector<size_t> nested;
    for (size_t start = skipBlanks(open + 1);;) {
        if (start >= m_text.size()) {
            // Cut after the opening bracket or after a comma.
            reading.cutShort = true;
            return reading;
        }
        if (m_text[start] == ']')
            return reading; // an empty list, or a comma before its end
        nested.clear();
        const Scan element = scan(start, &nested);
        std::optional<size_t> next;
        bool searched = false;
        if (element.kind == Scan::End) {
            Piece piece = readPiece(text(start, m_text.size()));
            // A string open at the end of a text that ends with a bracket is more likely a quote
            // gone in the list's last element than a cut just there.
            const bool closedAfterAll = element.inString && m_text[m_lastNonBlank] == ']';
            if (element.whole || (piece.endsEarly && !closedAfterAll)) {
                // The text ends inside this element or right after it.
                reading.elements.push_back(std::move(piece.element));
                reading.cutShort = true;
                return reading;
            }
        } else if (element.kind != Scan::Broken) {
            Piece piece = readPiece(text(start, element.pos));
            // No JSON although its brackets and quotes pair up: an object followed by the next one
            // or by the list's end costs only itself, unless a quote too many or too few made it
            // swallow whole elements after it (they begin within it then); anything else is damage
            // whose end is not known.
            const size_t after = skipBlanks(element.pos + 1);
            const bool inPlace = m_text[start] == '{'
                                 && (element.kind == Scan::Close || after >= m_text.size() || m_text[after] == '{'
                                     || (m_text[after] == ']' && after == m_lastNonBlank));
            if (!piece.json) {
                next = resynchronise(start, inPlace ? element.pos : m_text.size(), nested, !inPlace);
                searched = !inPlace;
            }
            if (piece.json || (!next && inPlace)) {
                reading.elements.push_back(std::move(piece.element));
                if (element.kind == Scan::Close)
                    return reading;
                start = after;
                continue;
            }
        }
        // A damaged element, whose end is not where its scan says: the list goes on at the next
        // place where a top-level element begins.
        if (!searched)
            next = resynchronise(start, m_text.size(), nested, true);
        if (next) {
            reading.elements.push_back(readPiece(text(start, m_text.rfind(',', *next))).element);
            start = *next;
            continue;
        }
        if (element.kind == Scan::Broken && element.outsideClose && m_text[element.pos] == ']') {
            // A list closed before other text: what follows the bracket is no part of it.
            Piece piece = readPiece(text(start, element.pos));
            if (piece.json) {
                reading.elements.push_back(std::move(piece.element));
                return reading;
            }
        }
        // The damage runs on to the end, the list's closing bracket if the text ends with one.
        const bool closed = m_text[m_lastNonBlank] == ']' && m_lastNonBlank > start;
        reading.elements.push_back(readPiece(text(start, closed ? m_lastNonBlank : m_text.size())).element);
        reading.cutShort = !closed;
        return reading;
    }
}

} // namespace

Reading read(const QString &text)
{
    const std::string raw = text.toStdString();
    const size_t open = raw.find_first_not_of(blanks);
    if (open == std::string::npos || raw[open] != '[') {
        Reading reading;
        reading.notAList = kindOf(raw);
        return reading;
    }
    return Reader(raw).read(open);
}

QString write(const QList<DownloadItem> &items)
{
    Json list = Json::array();
    for (const DownloadItem &item : items)
        list.push_back(item.toJson());
    return QString::fromStdString(list.dump());
}

} // namespace velcarion::download_index
