#pragma once
// Encrypted key-value entries over the preferences store: each value under "sec_" + name, stored as
// base64(IV[16] + AES-256-CBC(PKCS#7)) with a key derived from the device fingerprint.

#include "engine/task.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velcarion {

class SecureStorageService {
public:
    static Task<void> init();
    static Task<std::optional<QString>> read(QString name);
    static Task<void> write(QString name, QString value);
    static Task<void> remove(QString name); // "delete" of the store
    static Task<void> clearAll() { return clearAllBut({}); }
    // Every entry but those named.
    static Task<void> clearAllBut(QStringList kept);

    // Tests: forgets the cipher key so the next operation derives it again.
    static void resetForTesting();

private:
    friend class SecureStorageServiceTest;
    static QString encrypt(const QString &value);
    static QString decrypt(const QString &record); // raises on any fault
    // A stored record's text: decrypted, else read as plain base64 text, else nothing.
    static std::optional<QString> decode(const QString &stored);
};

} // namespace velcarion
