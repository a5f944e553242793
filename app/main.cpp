#include "main.h"

#include "core/logging.h"
#include "engine/channel_names.h"
#include "engine/engine_view_controller.h"
#include "engine/method_channel.h"
#include "platform/font_source.h"
#include "services/media_library_loader.h"
#include "services/secure_storage_service.h"
#include "velcarion_app.h"

#include <QDebug>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickStyle>
#include <QStringList>

namespace velcarion {

namespace {
// Step 1: the UI binding is the engine that loaded us; nothing talks to the platform before it.
EngineViewController *ensureUiBinding()
{
    EngineViewController *engine = EngineViewController::current();
    if (!engine)
        throw std::runtime_error("[main] No engine to run in");
    // Once per process, before any view imports the controls.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    return engine;
}

// Outside the coroutine: GCC mishandles braced string literals inside one.
QVariant portraitOrientations() { return QStringList{QStringLiteral("portraitUp"), QStringLiteral("portraitDown")}; }
} // namespace

Task<void> appMain()
{
    EngineViewController *engine = ensureUiBinding();
    // The engine (and its window) may be closed while the entry waits: nothing is shown then.
    co_await whileAlive(engine, MethodChannel(QString::fromLatin1(channels::platform))
                                    .invoke(QStringLiteral("setPreferredOrientations"), portraitOrientations()));
    co_await whileAlive(engine, SecureStorageService::init());

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QFont font = QGuiApplication::font();
    font.setFamily(FontSource::textFamily());
    QGuiApplication::setFont(font);
    // The root lives as long as the engine that shows it.
    new VelcarionApp(engine);
    engine->mountRoot(QUrl(QStringLiteral("qrc:/Velcarion/AppShell.qml")));

    // libmpv and the libraries beneath it take a few hundred milliseconds to map: they are opened on
    // a worker thread once the splash is on screen, and the start sequence waits for them before it
    // leaves the splash, so nothing can play before they are open.
    co_await engine->firstFrame();
    try {
        co_await MediaLibraryLoader::load();
    } catch (const std::exception &e) {
        qCDebug(lcCore) << "[main] The media player library could not be opened:" << e.what();
        throw;
    }
}

namespace {
Task<void> runEntry()
{
    QString error;
    try {
        co_await appMain();
    } catch (const TaskCancelled &) {
        // Its engine was closed while it waited: nothing was shown and nothing failed.
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (error.isEmpty())
            error = QStringLiteral("failed");
    }
    if (EngineViewController *engine = EngineViewController::current())
        engine->reportEntryFinished(error);
}
} // namespace

} // namespace velcarion

// The engine resolves the entry by this name after loading the library and calls it once.
extern "C" Q_DECL_EXPORT void velcarion_app_main()
{
    velcarion::detach(QCoreApplication::instance(), velcarion::runEntry());
}
