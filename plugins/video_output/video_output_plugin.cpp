/*
 * Serves the video-output channel. "create" turns an integer into a player handle, builds a
 * VideoOutput on it, registers it in the TextureRegistry and answers only when start reports back.
 * "resize" and "dispose" find the output again by texture id. On a failed start or a dispose, the
 * texture is unregistered first and the output is then stopped. The output is deleted later, from
 * stop's callback, so it only goes once its render context has been freed on its own thread.
 */
#include "plugins/video_output/video_output_plugin.h"

#include "engine/channel_names.h"
#include "engine/plugin_registry.h"
#include "plugins/video_output/video_output.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace velcarion {

namespace {

// The reply to create and resize. Width and height are read from size() when the reply is built,
// so a resize reply carries whatever size the output reports after the change.
QVariantMap describe(qint64 id, VideoOutput *output)
{
    return {{QStringLiteral("textureId"), id},
            {QStringLiteral("width"), output->size().width()},
            {QStringLiteral("height"), output->size().height()},
            {QStringLiteral("api"), output->usesOpenGL() ? QStringLiteral("opengl") : QStringLiteral("software")}};
}

void handle(const QString &method, const QVariant &arguments, const MethodResult &result)
{
    const QVariantMap args = arguments.toMap();
    TextureRegistry &registry = TextureRegistry::instance();
    if (method == QLatin1String("create")) {
        // The handle arrives as an unsigned 64-bit integer. A missing or non-numeric value
        // converts to 0, which becomes a null pointer and is answered with BAD_ARGUMENTS.
        auto *handle = reinterpret_cast<mpv_handle *>(args.value(QStringLiteral("handle")).toULongLong());
        if (!handle) {
            result.error(QStringLiteral("BAD_ARGUMENTS"), QStringLiteral("No player handle"));
            return;
        }
        auto *output = new VideoOutput(handle);
        // Registered before start so the callback already knows the id, both for the success reply
        // and for unregistering again on failure.
        const qint64 id = registry.registerTexture(output);
        output->start([output, id, result](const QString &error) {
            if (!error.isEmpty()) {
                qWarning().noquote() << "[VideoOutputPlugin] No render context:" << error;
                TextureRegistry::instance().unregisterTexture(id);
                // The error is answered at once, without waiting for stop. Deletion waits for
                // stop's callback so that the render context is freed before the object goes.
                output->stop([output] { output->deleteLater(); });
                result.error(QStringLiteral("RENDER_CONTEXT"), error);
                return;
            }
            result.success(describe(id, output));
        });
        return;
    }
    // A missing or non-numeric textureId becomes 0. Any id the registry doesn't hold, or whose
    // texture isn't a VideoOutput, is answered with NO_OUTPUT.
    const qint64 id = args.value(QStringLiteral("textureId")).toLongLong();
    auto *output = qobject_cast<VideoOutput *>(registry.texture(id));
    if (!output) {
        result.error(QStringLiteral("NO_OUTPUT"), QStringLiteral("No video output %1").arg(id));
        return;
    }
    if (method == QLatin1String("resize")) {
        output->resize(QSize(args.value(QStringLiteral("width")).toInt(), args.value(QStringLiteral("height")).toInt()));
        result.success(describe(id, output));
    } else if (method == QLatin1String("dispose")) {
        // Unregistered at once so no view finds the output any more. The reply waits until stop
        // has freed the render context, so the caller may destroy the player handle only after a
        // success here.
        registry.unregisterTexture(id);
        output->stop([output, result] {
            output->deleteLater();
            result.success();
        });
    } else {
        result.notImplemented();
    }
}

} // namespace

void VideoOutputPlugin::registerWithRegistrar(PluginRegistrar *registrar)
{
    // Unshared contexts cost no picture, only CPU: every frame then goes through the software renderer.
    if (sceneGraphUsesOpenGL() && !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        qWarning("[VideoOutputPlugin] OpenGL contexts are not shared with the windows: video is rendered in software");
    registrar->messenger().setHandler(QString::fromLatin1(channels::videoOutput), &handle);
}

} // namespace velcarion
