#pragma once
// The request side of the loopback HTTP/1.1 server: turns the bytes a peer sent into requests.
//
// Any local process can reach a loopback port, so every input is untrusted: the head, each chunk
// and the whole body are bounded, sizes are compared with what remains (never added to an offset),
// and a request the parser cannot read safely ends in an error status for the connection to send
// before it closes.

#include "engine/http/http_headers.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

namespace velcarion {

struct HttpServerRequest {
    QByteArray method;  // "GET", "POST", ...
    QByteArray target;  // the request target as sent ("/a/b?x=1")
    QString path;       // the decoded path ("/a/b")
    QUrlQuery query;    // the query items (decode with QUrl::FullyDecoded)
    HttpHeaders headers;
    QByteArray body;    // by content-length or chunked transfer coding

    QString queryValue(const QString &key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
};

struct HttpRequestLimits {
    qint64 maxHeadSize = 64 * 1024; // request line and header fields, also the trailer of a chunked body
    qint64 maxBodySize = 64 * 1024; // the decoded body
};

class HttpRequestParser {
public:
    enum class Result {
        NeedMore, // the next request is not whole yet (see room())
        Request,  // a request is ready: takeRequest()
        Error,    // the input cannot be read: answer errorStatus() and close
    };

    explicit HttpRequestParser(HttpRequestLimits limits = {});

    const HttpRequestLimits &limits() const { return m_limits; }

    // How many more bytes the parser takes now; the caller leaves the rest unread (the peer then
    // waits), so what is buffered stays within a bound set by the limits.
    qint64 room() const;
    void append(const QByteArray &bytes);

    // Parses the next request from what was appended. Once it reports Error it stays there.
    Result parse();
    HttpServerRequest takeRequest();
    // Whether the peer of the last request keeps the connection open (HTTP/1.1 unless "close",
    // HTTP/1.0 only with "keep-alive").
    bool peerKeepsAlive() const { return m_peerKeepsAlive; }
    int errorStatus() const { return m_errorStatus; }

    // True when no byte of a next request has arrived.
    bool isIdle() const { return m_stage == Stage::Head && m_buffer.isEmpty(); }
    qint64 bufferedBytes() const { return m_buffer.size() + m_request.body.size(); }
    // The most the parser ever holds, buffer and body together.
    qint64 memoryBound() const;

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, Trailer, Ready, Failed };

    Result fail(int status);
    Result parseHead();
    Result parseHeadText(const QByteArray &head);
    Result parseChunks();
    qint64 bufferBound() const;

    HttpRequestLimits m_limits;
    QByteArray m_buffer;
    Stage m_stage = Stage::Head;
    qsizetype m_scanned = 0; // how much of a head was checked for line ends
    qint64 m_bodyLength = 0;
    qint64 m_chunkLength = 0;
    HttpServerRequest m_request;
    bool m_peerKeepsAlive = true;
    int m_errorStatus = 0;
};

} // namespace velcarion
