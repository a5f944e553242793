#include "engine/http/http_request_parser.h"

#include <algorithm>

namespace velcarion {

namespace {

// A chunk-size line with its extensions; ours never come near it.
constexpr qsizetype maxChunkLine = 1024;
// Hex digits of a chunk size beyond leading zeros; more than this is far over any body limit.
constexpr qsizetype maxChunkSizeDigits = 15;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible ASCII only: no spaces, controls or bytes above 0x7e.
bool isTargetChar(char c)
{
    return c > 0x20 && c < 0x7f;
}

bool isFieldValueChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

QByteArray withoutCr(const QByteArray &line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

// The steps of a head below return no error status (0) or the status to answer with.

// request-line = method SP request-target SP HTTP-version, one space each.
int readRequestLine(const QByteArray &requestLine, HttpServerRequest &request, bool &http10)
{
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype secondSpace = firstSpace < 0 ? -1 : requestLine.indexOf(' ', firstSpace + 1);
    if (firstSpace <= 0 || secondSpace < 0)
        return 400;
    const QByteArray method = requestLine.left(firstSpace);
    const QByteArray target = requestLine.mid(firstSpace + 1, secondSpace - firstSpace - 1);
    const QByteArray version = requestLine.mid(secondSpace + 1);
    if (!isToken(method) || target.isEmpty() || target[0] != '/' ||
        !std::all_of(target.begin(), target.end(), isTargetChar))
        return 400;
    if (version.size() != 8 || !version.startsWith("HTTP/") || !isDigit(version[5]) || version[6] != '.' ||
        !isDigit(version[7]))
        return 400;
    if (version[5] != '1')
        return 505;
    http10 = version == "HTTP/1.0";

    request.method = method;
    request.target = target;
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + target);
    if (!url.isValid())
        return 400;
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    return 0;
}

// The lines after the request line, one field each.
int readHeaderFields(const QList<QByteArray> &lines, HttpHeaders &headers)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = withoutCr(lines[i]);
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no space before the colon, no control bytes in values.
        if (colon <= 0 || !isToken(line.left(colon)))
            return 400;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!std::all_of(value.begin(), value.end(), isFieldValueChar))
            return 400;
        headers.add(line.left(colon), value);
    }
    return 0;
}

// Decimal digits only; leading zeros do not count against the size.
int readContentLength(const QByteArray &contentLength, qint64 maxBodySize, qint64 &length)
{
    if (contentLength.isEmpty() || !std::all_of(contentLength.begin(), contentLength.end(), isDigit))
        return 400;
    qsizetype digits = contentLength.size();
    qsizetype first = 0;
    while (first < digits - 1 && contentLength[first] == '0')
        ++first;
    if (digits - first > 18) // beyond qint64, and far beyond any limit
        return 413;
    length = contentLength.mid(first).toLongLong();
    if (length > maxBodySize)
        return 413;
    return 0;
}

struct BodyFraming {
    bool chunked = false;
    qint64 length = 0; // by content-length; 0 without one
};

// The body's framing: one way only, and within the limit before any of it is read.
int readBodyFraming(const HttpHeaders &headers, qint64 maxBodySize, BodyFraming &framing)
{
    QByteArray contentLength;
    QByteArray transferEncoding;
    bool hasLength = false;
    bool hasEncoding = false;
    for (const auto &field : headers.fields()) {
        if (field.first.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (hasLength && field.second != contentLength)
                return 400;
            hasLength = true;
            contentLength = field.second;
        } else if (field.first.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            transferEncoding += (hasEncoding ? "," : "") + field.second;
            hasEncoding = true;
        }
    }
    if (hasLength && hasEncoding)
        return 400;
    if (hasEncoding) {
        if (transferEncoding.trimmed().toLower() != "chunked")
            return 501;
        framing.chunked = true;
    } else if (hasLength) {
        return readContentLength(contentLength, maxBodySize, framing.length);
    }
    return 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Every line in text ends with CRLF: no bare LF, no CR without its LF.
bool linesEndWithCrLf(const QByteArray &text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] != '\n')
            return false;
    }
    return true;
}

} // namespace

HttpRequestParser::HttpRequestParser(HttpRequestLimits limits) : m_limits(limits) {}

qint64 HttpRequestParser::bufferBound() const
{
    return std::max(m_limits.maxHeadSize, m_limits.maxBodySize + 2) + maxChunkLine;
}

qint64 HttpRequestParser::memoryBound() const
{
    return bufferBound() + m_limits.maxBodySize;
}

qint64 HttpRequestParser::room() const
{
    if (m_stage == Stage::Failed)
        return 0;
    return std::max<qint64>(0, bufferBound() - m_buffer.size());
}

void HttpRequestParser::append(const QByteArray &bytes)
{
    if (m_stage != Stage::Failed)
        m_buffer.append(bytes);
}

HttpServerRequest HttpRequestParser::takeRequest()
{
    HttpServerRequest request = std::move(m_request);
    m_request = HttpServerRequest{};
    if (m_stage == Stage::Ready)
        m_stage = Stage::Head;
    return request;
}

HttpRequestParser::Result HttpRequestParser::fail(int status)
{
    m_stage = Stage::Failed;
    m_errorStatus = status;
    m_buffer.clear();
    m_request = HttpServerRequest{};
    return Result::Error;
}

HttpRequestParser::Result HttpRequestParser::parse()
{
    for (;;) {
        const Stage before = m_stage;
        const qsizetype buffered = m_buffer.size();
        Result result = Result::NeedMore;
        switch (m_stage) {
        case Stage::Failed:
            return Result::Error;
        case Stage::Ready:
            return Result::Request;
        case Stage::Head:
            result = parseHead();
            break;
        case Stage::Body:
            if (m_buffer.size() < m_bodyLength)
                return Result::NeedMore;
            m_request.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
            m_stage = Stage::Ready;
            break;
        case Stage::ChunkSize:
        case Stage::ChunkData:
        case Stage::Trailer:
            result = parseChunks();
            break;
        }
        if (result == Result::Error)
            return result;
        // Nothing moved: the next step waits for more bytes.
        if (m_stage == before && m_buffer.size() == buffered)
            return Result::NeedMore;
    }
}

HttpRequestParser::Result HttpRequestParser::parseHead()
{
    // Empty lines before a request line are tolerated (some clients send CRLF after a body).
    if (m_scanned == 0) {
        qsizetype skip = 0;
        while (m_buffer.size() >= skip + 2 && m_buffer[skip] == '\r' && m_buffer[skip + 1] == '\n')
            skip += 2;
        m_buffer.remove(0, skip);
    }
    // Only the first maxHeadSize bytes may hold the head, however much arrived at once.
    const qsizetype limit = std::min<qsizetype>(m_buffer.size(), m_limits.maxHeadSize);
    for (qsizetype i = m_scanned; i < limit; ++i) {
        const char c = m_buffer[i];
        if (c == '\n') {
            if (i == 0 || m_buffer[i - 1] != '\r')
                return fail(400);
            if (i >= 3 && m_buffer[i - 2] == '\n' && m_buffer[i - 3] == '\r') {
                const QByteArray head = m_buffer.left(i - 3);
                m_buffer.remove(0, i + 1);
                m_scanned = 0;
                return parseHeadText(head);
            }
        } else if (c == '\r') {
            if (i + 1 < m_buffer.size() && m_buffer[i + 1] != '\n')
                return fail(400);
        } else if (c == '\0') {
            return fail(400);
        }
    }
    // A CR at the end is checked again once its next byte arrives.
    m_scanned = (limit > 0 && m_buffer[limit - 1] == '\r') ? limit - 1 : limit;
    if (m_buffer.size() >= m_limits.maxHeadSize)
        return fail(431);
    return Result::NeedMore;
}

HttpRequestParser::Result HttpRequestParser::parseHeadText(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n'); // each but the last ends with '\r'
    HttpServerRequest request;
    bool http10 = false;
    if (const int status = readRequestLine(withoutCr(lines[0]), request, http10))
        return fail(status);
    if (const int status = readHeaderFields(lines, request.headers))
        return fail(status);
    BodyFraming framing;
    if (const int status = readBodyFraming(request.headers, m_limits.maxBodySize, framing))
        return fail(status);

    m_bodyLength = framing.length;
    const QByteArray connection = request.headers.value("connection").toLower();
    m_peerKeepsAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    m_request = std::move(request);
    m_stage = framing.chunked ? Stage::ChunkSize : (m_bodyLength > 0 ? Stage::Body : Stage::Ready);
    return Result::NeedMore;
}

HttpRequestParser::Result HttpRequestParser::parseChunks()
{
    if (m_stage == Stage::ChunkSize) {
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0 || lineEnd > maxChunkLine) {
            if (lineEnd > maxChunkLine || m_buffer.size() > maxChunkLine)
                return fail(400);
            // A bare LF or a stray control byte never becomes a line end later.
            for (char c : m_buffer) {
                if (c != '\r' && !isFieldValueChar(c))
                    return fail(400);
            }
            return Result::NeedMore;
        }
        // chunk-size [ BWS ";" extensions ], extensions ignored.
        qsizetype end = 0;
        while (end < lineEnd && hexValue(m_buffer[end]) >= 0)
            ++end;
        if (end == 0)
            return fail(400);
        for (qsizetype i = end; i < lineEnd; ++i) {
            if (!isFieldValueChar(m_buffer[i]))
                return fail(400);
        }
        const QByteArray rest = m_buffer.mid(end, lineEnd - end).trimmed();
        if (!rest.isEmpty() && !rest.startsWith(';'))
            return fail(400);
        qsizetype first = 0;
        while (first < end - 1 && m_buffer[first] == '0')
            ++first;
        const qint64 allowance = m_limits.maxBodySize - m_request.body.size();
        if (end - first > maxChunkSizeDigits)
            return fail(413);
        qint64 size = 0;
        for (qsizetype i = first; i < end; ++i)
            size = size * 16 + hexValue(m_buffer[i]); // at most 15 digits: no overflow
        if (size > allowance)
            return fail(413);
        m_buffer.remove(0, lineEnd + 2);
        m_chunkLength = size;
        m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
        return Result::NeedMore;
    }

    if (m_stage == Stage::ChunkData) {
        // The chunk, then its CRLF; m_chunkLength is within the body limit, so this cannot overflow.
        if (m_buffer.size() - m_chunkLength < 2)
            return Result::NeedMore;
        if (m_buffer[m_chunkLength] != '\r' || m_buffer[m_chunkLength + 1] != '\n')
            return fail(400);
        m_request.body.append(m_buffer.constData(), m_chunkLength);
        m_buffer.remove(0, m_chunkLength + 2);
        m_stage = Stage::ChunkSize;
        return Result::NeedMore;
    }

    // The trailer: optional fields up to an empty line, ignored but bounded like a head.
    if (m_buffer.startsWith("\r\n")) {
        m_buffer.remove(0, 2);
        m_stage = Stage::Ready;
        return Result::NeedMore;
    }
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return m_buffer.size() > m_limits.maxHeadSize ? fail(431) : Result::NeedMore;
    if (end + 4 > m_limits.maxHeadSize)
        return fail(431);
    if (!linesEndWithCrLf(m_buffer, 0, end))
        return fail(400);
    m_buffer.remove(0, end + 4);
    m_stage = Stage::Ready;
    return Result::NeedMore;
}

} // namespace velcarion
