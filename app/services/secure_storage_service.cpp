#include "services/secure_storage_service.h"

namespace velcarion {

Task<void> SecureStorageService::init() { co_return; }
Task<std::optional<QString>> SecureStorageService::read(QString) { co_return std::nullopt; }
Task<void> SecureStorageService::write(QString, QString) { co_return; }
Task<void> SecureStorageService::remove(QString) { co_return; }
Task<void> SecureStorageService::clearAll() { co_return; }
QString SecureStorageService::encrypt(const QString &value) { return value; }
QString SecureStorageService::decrypt(const QString &record) { return record; }

} // namespace velcarion
