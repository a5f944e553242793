/*
 * Sends each request over the URL-launcher channel as a map holding the address and, for launch,
 * the mode. Answers are read with toBool, so an answer that does not convert counts as false.
 * openExternalThenDefault chains two launch calls, and notOpenedText is built locally with no
 * channel call.
 */
#include "platform/url_launcher.h"

#include "engine/channel_names.h"
#include "engine/method_channel.h"

namespace velcarion {

Task<bool> UrlLauncher::canLaunch(QString url)
{
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("url"), url);
    QVariant answer = co_await MethodChannel(channels::urlLauncher).invoke(QString::fromUtf8("canLaunch"), arguments);
    co_return answer.toBool();
}

Task<bool> UrlLauncher::launch(QString url, LaunchMode mode)
{
    QVariantMap arguments;
    arguments.insert(QString::fromUtf8("url"), url);
    // ExternalApplication is sent as "externalApplication" and every other mode as
    // "platformDefault".
    arguments.insert(QString::fromUtf8("mode"), mode == LaunchMode::ExternalApplication
                                                    ? QString::fromUtf8("externalApplication")
                                                    : QString::fromUtf8("platformDefault"));
    QVariant answer = co_await MethodChannel(channels::urlLauncher).invoke(QString::fromUtf8("launch"), arguments);
    co_return answer.toBool();
}

Task<bool> UrlLauncher::openExternalThenDefault(QString url)
{
    // The second request runs only when the first answers false; a first request that raises ends
    // the task before it.
    if (co_await launch(url, LaunchMode::ExternalApplication))
        co_return true;
    co_return co_await launch(url, LaunchMode::PlatformDefault);
}

QString UrlLauncher::notOpenedText(const QString &url)
{
    return QString::fromUtf8("Could not open a web browser. Copy this address into one: ") + url;
}

} // namespace velcarion
