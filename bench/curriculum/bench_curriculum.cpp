// A course of 200 modules x 100 lectures served by the loopback platform server (on a thread of its
// own, as a real backend would not share the client's UI thread):
//   - the time until CurriculumProvider has loaded the modules and written the encrypted cache,
//   - the longest UI-thread stall meanwhile (worst lateness of a 1 ms timer),
//   - the same for an offline load from the cache,
//   - filteredModules time per query.
// Goals: no stall over 16 ms, a query under 5 ms.
//
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build-rel bench_curriculum
//   QT_QPA_PLATFORM=offscreen build-rel/bin/bench_curriculum [runs]
// (default 5 runs; prints the median and the worst of each figure)

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/task.h"
#include "models/curriculum_response.h"
#include "platform/preferences_store.h"
#include "plugins/preferences/preferences_plugin.h"
#include "providers/curriculum_provider.h"
#include "services/secure_storage_service.h"
#include "support/test_server.h"

#include "../support/bench_tools.h"
#include "../support/big_curriculum.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace velcarion;
using namespace velcarion::test;
using namespace velcarion::bench;

namespace {

template <typename T>
Task<void> collect(Task<T> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

template <typename T>
void wait(Task<T> task)
{
    auto done = std::make_shared<bool>(false);
    Task<void> runner = collect(std::move(task), done);
    QDeadlineTimer deadline(120000);
    while (!*done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

struct Figures {
    QList<double> values;
    void add(double v) { values << v; }
    double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return *std::max_element(values.begin(), values.end()); }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    ServerThread server;
    SettingsValues values = Settings::get();
    values.platformBaseUrl = server.base();
    Settings::override(values);
    QTemporaryDir dir;
    const QString prefsPath = dir.filePath(QStringLiteral("preferences.ini"));
    {
        QSettings prefs(prefsPath, QSettings::IniFormat);
        prefs.setValue(QStringLiteral("device_persistent_fingerprint"), QStringLiteral("dev_linux_bench"));
    }
    PreferencesPlugin::install(prefsPath);

    const Json answer = bigCurriculum();
    const QByteArray body = QByteArray::fromStdString(answer.dump());
    server.on("GET", QStringLiteral("/api/v1/app/drm/curriculum"), ScriptedAnswer::jsonText(200, body));
    std::printf("curriculum: %d modules x %d lectures, answer %.1f MB\n", moduleCount, lecturesPerModule,
                body.size() / 1e6);

    StallMeter meter;
    Figures onlineTime, onlineStall, offlineTime, offlineStall, cacheWriteStall, plainWriteStall, recordsTime;
    for (int run = 0; run < runs; ++run) {
        wait(SecureStorageService::clearAll());
        CurriculumProvider provider;

        QElapsedTimer clock;
        meter.start();
        clock.start();
        wait(provider.loadCurriculum());
        onlineTime.add(clock.nsecsElapsed() / 1e6);
        onlineStall.add(meter.stopMs());
        if (provider.modules().size() != moduleCount || provider.hasError()) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(provider.errorMessageText()));
            return 1;
        }

        // Offline: the same holder falls back to the cache it just wrote.
        server.on("GET", QStringLiteral("/api/v1/app/drm/curriculum"), ScriptedAnswer::hangUp());
        meter.start();
        clock.start();
        wait(provider.loadCurriculum());
        offlineTime.add(clock.nsecsElapsed() / 1e6);
        offlineStall.add(meter.stopMs());
        if (provider.modules().size() != moduleCount || provider.hasError()) {
            std::fprintf(stderr, "offline load failed\n");
            return 1;
        }
        server.on("GET", QStringLiteral("/api/v1/app/drm/curriculum"), ScriptedAnswer::jsonText(200, body));

        // The encrypted write of a cache of this size alone.
        const QString text = QString::fromUtf8(body);
        meter.start();
        wait(SecureStorageService::write(QStringLiteral("bench_entry"), text));
        cacheWriteStall.add(meter.stopMs());

        // Its parts: the preferences write of a text of that size, and reading the answer into records.
        meter.start();
        wait(PreferencesStore::setString(QStringLiteral("bench_plain"), text));
        plainWriteStall.add(meter.stopMs());
        clock.start();
        const qsizetype read = CurriculumResponse::fromJson(answer).modules.size();
        recordsTime.add(clock.nsecsElapsed() / 1e6);
        if (read != moduleCount)
            return 1;
    }

    std::printf("online load until loaded and cached: median %.1f ms, worst %.1f ms\n", onlineTime.median(),
                onlineTime.worst());
    std::printf("  longest UI-thread stall:           median %.1f ms, worst %.1f ms\n", onlineStall.median(),
                onlineStall.worst());
    std::printf("offline load from the cache:         median %.1f ms, worst %.1f ms\n", offlineTime.median(),
                offlineTime.worst());
    std::printf("  longest UI-thread stall:           median %.1f ms, worst %.1f ms\n", offlineStall.median(),
                offlineStall.worst());
    std::printf("encrypted write of %.1f MB, stall:   median %.1f ms, worst %.1f ms\n", body.size() / 1e6,
                cacheWriteStall.median(), cacheWriteStall.worst());
    std::printf("  of it the preferences write, stall: median %.1f ms, worst %.1f ms\n", plainWriteStall.median(),
                plainWriteStall.worst());
    std::printf("reading the answer into records (done on the thread pool during a load):\n"
                "                                     median %.1f ms, worst %.1f ms\n", recordsTime.median(),
                recordsTime.worst());

    // Search.
    CurriculumProvider provider;
    wait(provider.loadCurriculum());
    const QStringList queries = {QStringLiteral("moving"), QStringLiteral(" trend"), QStringLiteral("Lecture 5"),
                                 QStringLiteral("zzz"), QStringLiteral("e"), QStringLiteral("part 3")};
    for (const QString &query : queries) {
        provider.setSearchQuery(query);
        constexpr int repeats = 20;
        QElapsedTimer clock;
        clock.start();
        qsizetype listed = 0;
        for (int i = 0; i < repeats; ++i)
            listed = provider.filteredModules().size();
        std::printf("filteredModules(\"%s\"): %.2f ms per query (%lld modules listed)\n", qPrintable(query),
                    clock.nsecsElapsed() / 1e6 / repeats, static_cast<long long>(listed));
    }
    return 0;
}
