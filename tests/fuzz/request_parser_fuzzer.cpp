// libFuzzer target for the loopback server's request parser: each input is one connection's bytes,
// fed whole, a byte at a time, and in pieces of a size taken from the input's length, so requests
// also arrive split at every kind of boundary.

#include "request_parser_driver.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const qsizetype piece : {qsizetype(size) + 1, qsizetype(1), qsizetype(2 + size % 61)}) {
        const auto outcome = velcarion::fuzz::driveRequestParser(input, piece, velcarion::fuzz::smallLimits());
        if (!outcome.fault.isEmpty()) {
            std::fprintf(stderr, "request parser: %s\n", qPrintable(outcome.fault));
            std::abort();
        }
    }
    return 0;
}
