#include "task.h"

#include <QUnhandledException>

namespace velcarion {

QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void logUnobservedFailure(const std::exception_ptr &error)
{
    qWarning().noquote() << "[Task] Unhandled failure in a task nobody awaited:" << errorText(error);
}

} // namespace velcarion
