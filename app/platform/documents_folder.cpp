/*
 * Both paths come from the documents-folder channel through askFor, which sends the method name
 * and gives nullopt for a non-text answer.
 */
#include "platform/documents_folder.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"

namespace velcarion {

namespace {
Task<std::optional<QString>> askFor(QString method)
{
    const QVariant answer = co_await MethodChannel(QString::fromLatin1(channels::documentsFolder)).invoke(method);
    // An empty string counts as no folder, so callers never receive an empty path.
    if (answer.typeId() != QMetaType::QString || answer.toString().isEmpty())
        co_return std::nullopt;
    co_return answer.toString();
}
} // namespace

Task<std::optional<QString>> DocumentsFolder::documentsPath()
{
    co_return co_await askFor(QStringLiteral("getDocumentsPath"));
}

Task<std::optional<QString>> DocumentsFolder::applicationSupportPath()
{
    co_return co_await askFor(QStringLiteral("getApplicationSupportPath"));
}

} // namespace velcarion
