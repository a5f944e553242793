/*
 * Fetches the version file from the platform's site, reads its version, build and changelog, and
 * decides whether it names a newer release than the built-in version and build. A newer release
 * makes showUpdateModal store the installer address and set the file-wide showing flag before
 * signalling the shell. offerClosed clears the flag and, when download was chosen, opens that
 * address. Overlapping checks share one fetch through a static InFlight, and a failure in the
 * check's body is caught and logged, with an optional confirmation, instead of leaving the
 * coroutine.
 */
#include "services/in_app_update_service.h"

#include "core/http_client.h"
#include "core/in_flight.h"
#include "core/logging.h"
#include "core/settings.h"
#include "platform/url_launcher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <stdexcept>

namespace velcarion {

namespace {

// A single offer can be open across all screens: checks skip showing while this is set, and
// offerClosed ignores closes while it is clear.
bool dialogShowing = false;
QString offeredInstaller; // the installer of the offer showing

// The value's text form whatever its JSON type: a text as is, 2 as "2", 1.5 as "1.5".
QString asText(const Json &value)
{
    // A JSON string goes through get, so it loses the quotes that dump would keep.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The first of the named members that is present and not null, as text.
std::optional<QString> firstText(const Json &object, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        auto it = object.find(name);
        // A member set to null counts as absent, so "version": null falls through to
        // "latest_version".
        if (it != object.end() && !it->is_null())
            return asText(*it);
    }
    return std::nullopt;
}

// A decimal integer, or nothing.
std::optional<qint64> decimal(const QString &text)
{
    bool ok = false;
    // The text is trimmed before parsing: " 3 " reads as 3, while "3a" or an empty text reads as
    // nothing.
    qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A nested member that must be an object when present; nullptr when absent or null.
const Json *nestedObject(const Json &object, const char *name)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return nullptr;
    // A member of the wrong type throws instead of being skipped. checkDesktopUpdate's catch-all
    // then ends the whole check.
    if (!it->is_object())
        throw std::runtime_error(std::string("type error: \"") + name + "\" must be an object");
    return &*it;
}

QString installerAddress(const Json &file, const QString &latestVersion)
{
    // platforms.macos.url wins when present. Otherwise, for version "2.0.1", the address is the
    // base URL plus the downloads path ending in "v2.0.1.dmg".
    if (const Json *platforms = nestedObject(file, "platforms")) {
        if (const Json *macos = nestedObject(*platforms, "macos")) {
            auto url = macos->find("url");
            if (url != macos->end() && !url->is_null()) {
                if (!url->is_string())
                    throw std::runtime_error("type error: the installer address must be a text");
                return QString::fromStdString(url->get<std::string>());
            }
        }
    }
    return Settings::get().platformBaseUrl + QString::fromUtf8("/downloads/velcarion-v") + latestVersion
           + QString::fromUtf8(".dmg");
}

Task<void> openInstaller(QString address)
{
    try {
        // The address is opened only when the launcher says it can be, and a refusal is silent. A
        // throw is logged and swallowed because this task runs detached.
        if (co_await UrlLauncher::canLaunch(address))
            co_await UrlLauncher::launch(address, UrlLauncher::LaunchMode::ExternalApplication);
    } catch (const std::exception &e) {
        qCDebug(lcUpdate).noquote() << "[InAppUpdateService] Could not open the installer address:" << e.what();
    }
}

Task<HttpResponse> fetchVersionFile(QString address)
{
    HttpClientOptions options;
    // Both waits are capped at 4000 ms, so an unresponsive server cannot hold the shared fetch
    // open for long.
    options.connectTimeoutMs = 4000;
    options.receiveTimeoutMs = 4000;
    HttpClient client(options);
    co_return co_await client.get(address);
}

// The start-up checks of several screens overlap: they share one fetch of the version file.
InFlight<HttpResponse> &versionFileFetch()
{
    // A function-local static: it is built on first use and shared by every check for the life of
    // the process.
    static InFlight<HttpResponse> fetch;
    return fetch;
}

} // namespace

UpdateNotices *UpdateNotices::instance()
{
    // The QPointer reads null once the object is destroyed, so a later call builds a fresh one
    // instead of returning a dangling pointer.
    static QPointer<UpdateNotices> notices;
    if (!notices)
        notices = new UpdateNotices(QCoreApplication::instance());
    return notices;
}

bool InAppUpdateService::isUpdateDialogShowing() { return dialogShowing; }

void InAppUpdateService::offerClosed(bool download)
{
    // A close without an open offer, or a second close, does nothing.
    if (!dialogShowing)
        return;
    dialogShowing = false;
    if (download)
        detach(UpdateNotices::instance(), openInstaller(std::exchange(offeredInstaller, QString())));
}

Task<void> InAppUpdateService::checkForInAppUpdate(QObject *context, bool showNoUpdateToast)
{
    // The screen is wrapped in QPointer before the first suspension, so a screen destroyed during
    // the fetch reads as gone. hasContext separates "no screen given" from "screen destroyed".
    co_await checkDesktopUpdate(QPointer<QObject>(context), context != nullptr, showNoUpdateToast);
}

Task<void> InAppUpdateService::checkDesktopUpdate(QPointer<QObject> context, bool hasContext, bool showNoUpdateToast)
{
    // The screen is still there (a context was given and has not been destroyed since).
    auto mounted = [&] { return hasContext && !context.isNull(); };
    const QString address = Settings::get().platformBaseUrl + QString::fromUtf8("/downloads/version.json");
    qCDebug(lcUpdate).noquote() << "[InAppUpdateService] Checking server" << address + QString::fromUtf8("...");
    try {
        HttpResponse response = co_await versionFileFetch().run([&address] { return fetchVersionFile(address); });
        // A non-200 status or an empty body ends the check quietly, with no confirmation even when
        // one was asked for.
        if (response.status != 200 || response.kind == BodyKind::None)
            co_return;

        // A body that is not an object reads as an empty object, so the version falls back to the
        // current one and the build to 1, and nothing counts as newer.
        const Json file = response.jsonObject() ? response.json : Json::object();
        const QString latestVersion = firstText(file, {"version", "latest_version"}).value_or(currentVersion());
        qint64 latestBuild = 1;
        if (auto buildText = firstText(file, {"build", "build_number"}))
            latestBuild = decimal(*buildText).value_or(1);
        const std::optional<QString> changelog = firstText(file, {"changelog", "release_notes"});

        // A matching version with a higher build also counts: "1.0.10" with build 2 beats the
        // current build 1.
        bool newer = isVersionNewer(latestVersion)
                     || (latestVersion == currentVersion() && latestBuild > currentBuild);
        if (newer) {
            const QString installer = installerAddress(file, latestVersion);
            // The installer address is worked out before this test, so a malformed platforms
            // member fails the check even when no screen would show the offer.
            if (mounted() && !dialogShowing) {
                showUpdateModal(QString::fromUtf8("New Update Available: v") + latestVersion,
                                changelog.value_or(QString::fromUtf8("Bug fixes & performance improvements"))
                                    + QString::fromUtf8("\n\nTapping Update will download the new version with your "
                                                     "current setup seamlessly upgraded."),
                                installer);
            }
        } else if (showNoUpdateToast && mounted()) {
            emit UpdateNotices::instance()->upToDate(
                QString::fromUtf8("Velcarion is up to date with the latest version (v1.0.10)."));
        }
    } catch (...) {
        qCDebug(lcUpdate).noquote() << "[InAppUpdateService] Server update check error:" << errorText(std::current_exception());
        // When asked for, a failed check shows the same kind of confirmation as a successful one.
        if (showNoUpdateToast && mounted())
            emit UpdateNotices::instance()->upToDate(QString::fromUtf8("Velcarion is up to date (v1.0.10)."));
    }
}

bool InAppUpdateService::isVersionNewer(const QString &latest)
{
    // Parts compare as numbers, and a missing or non-numeric part reads as 0. "1.0.10" beats
    // "1.0.9" (10 > 9), "1.1" beats "1.0.10", and only the first three parts count.
    const QStringList latestParts = latest.split(QLatin1Char('.'));
    const QStringList currentParts = currentVersion().split(QLatin1Char('.'));
    auto part = [](const QStringList &parts, int i) -> qint64 {
        return i < parts.size() ? decimal(parts[i]).value_or(0) : 0;
    };
    for (int i = 0; i < 3; ++i) {
        qint64 a = part(latestParts, i);
        qint64 b = part(currentParts, i);
        if (a != b)
            return a > b;
    }
    return false;
}

void InAppUpdateService::showUpdateModal(const QString &title, const QString &body, const QString &installerUrl)
{
    // The flag and the address are set together, so offerClosed opens this offer's installer.
    dialogShowing = true;
    offeredInstaller = installerUrl;
    emit UpdateNotices::instance()->updateOffered(title, body);
}

} // namespace velcarion
