#pragma once
// The answer to a "Range: bytes=..." request header over a body of a known length.

#include <QByteArray>
#include <QtGlobal>

namespace velcarion {

struct RangeAnswer {
    int status = 200;        // 200 (no or ignored range), 206 (one satisfiable range) or 416
    qint64 offset = 0;       // first byte to send
    qint64 length = 0;       // number of bytes to send (0 for 416)
    QByteArray contentRange; // "bytes a-b/total" for 206, "bytes */total" for 416, empty for 200
};

// header: the value of the request's Range field (empty when absent). A single range of the forms
// "bytes=a-b", "bytes=a-" and "bytes=-n" is honoured; a malformed or multi-range header is ignored (200).
RangeAnswer resolveByteRange(const QByteArray &header, qint64 total);

} // namespace velcarion
