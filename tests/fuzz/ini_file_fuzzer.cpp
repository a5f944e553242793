// libFuzzer target for the preferences file's reader and writer, checked against QSettings: each
// input is a file's bytes (and, read as UTF-16, a key and a text to set on top).

#include "ini_file_driver.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // QSettings and QDataStream warn about the files' odd values: not faults.
    static const auto quiet = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    static QTemporaryDir folder;
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString fault = velcarion::fuzz::checkIniFile(input, QDir(folder.path()));
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "preferences file: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
