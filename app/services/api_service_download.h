#pragma once
// Settings of the lecture file transfer (ApiService::downloadEncryptedVideo).

namespace velcarion::download_transfer {

// The longest wait for the answer's head and then between two chunks of the body.
constexpr int defaultReceiveTimeoutMs = 7200 * 1000;
int receiveTimeoutMs();
// Tests shorten the wait to see a stalled server fail; 0 restores the default.
void setReceiveTimeoutMsForTesting(int ms);

// Progress is reported after at least this many new bytes (and when the total is reached).
constexpr long long progressStepBytes = 131072;

} // namespace velcarion::download_transfer
