#pragma once
// Settings of the lecture file transfer (ApiService::downloadEncryptedVideo) and what it is told of
// the partial file it resumes.

#include "engine/task.h"

#include <QString>

#include <functional>

namespace velcarion::download_transfer {

// The longest wait for the answer's head and then between two chunks of the body.
constexpr int defaultReceiveTimeoutMs = 7200 * 1000;
int receiveTimeoutMs();
// Tests shorten the wait to see a stalled server fail; 0 restores the default.
void setReceiveTimeoutMsForTesting(int ms);

// Progress is reported after at least this many new bytes (and when the total is reached).
constexpr long long progressStepBytes = 131072;
// Bytes written but not reported yet are reported once this long has passed since the last report,
// so a body that slows down or stalls between two steps still shows every byte in the file; so are
// the last bytes of a body that ends or breaks off.
constexpr int progressIntervalMs = 250;

// What the caller knows of the bytes already in the target file, so that a resume appends only
// bytes of the same file.
struct Resume {
    // The validator (ETag, else Last-Modified) of the answer those bytes came from; empty: none.
    QString validator;
    // The size of the whole file those bytes belong to; 0: unknown.
    long long expectedTotal = 0;
    // Called whenever the file starts to hold the bytes of another answer (empty: no validator).
    std::function<void(const QString &validator)> onValidator;
    // Awaited once an answer's head is accepted, before its body touches the file: its validator,
    // the whole file's size (0: unknown) and the bytes of the file it continues (0: from the start).
    std::function<Task<void>(const QString &validator, long long total, long long kept)> onHead;
};

} // namespace velcarion::download_transfer
