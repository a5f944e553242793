// libFuzzer target for the download index's reader (see download_index_driver.h).

#include "download_index_driver.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString fault = velcarion::fuzz::checkDownloadIndex(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "download index: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
