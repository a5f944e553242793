// CurriculumProvider against a loopback platform server and the real encrypted store: loading with
// its cached fallback, progress restore and upload, search, overlapping loads; and the two backend
// operations it uses.

#include "unit/curriculum/backend_test_env.h"
#include "support/platform_paths.h"

#include "models/curriculum_response.h"
#include "listmodels/lecture_search_model.h"
#include "listmodels/module_search_model.h"
#include "providers/curriculum_provider.h"
#include "services/api_service.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>
#include <utility>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Three modules and seven lectures, with cases the tests rely on. One duration is 720.5. One
// lecture has no duration. Module m2 has no totalVideos and lists ids 4, 5, 7. Module m3's title
// contains "Psychology" while its only lecture does not.
Json curriculumAnswer()
{
    return Json::parse(R"({"success": true, "totalModules": 3, "totalVideos": 7, "modules": [
        {"key": "m1", "title": "Market Basics", "totalVideos": 3, "videos": [
            {"id": 1, "title": "Intro to Trading", "durationSeconds": 600},
            {"id": 2, "title": "Candlestick Patterns", "durationSeconds": 720.5},
            {"id": 3, "title": "Risk management"}]},
        {"key": "m2", "title": "Options", "videos": [
            {"id": 4, "title": "Option Greeks"},
            {"id": 5, "title": "Swing trading setups"},
            {"id": 7, "title": "Trading plan"}]},
        {"key": "m3", "title": "Trading Psychology", "videos": [{"id": 6, "title": "Mindset"}]}]})");
}

// One module with lecture id 1 under the given key, so shape of the loaded result reads "<key>:1".
Json oneModuleAnswer(const char *key)
{
    Json answer = Json::parse(R"({"success": true, "modules": [{"title": "Only", "videos": [{"id": 1}]}]})");
    answer["modules"][0]["key"] = key;
    return answer;
}

// "m1:1,2|m2:5": each module's key and lecture ids, in order.
QString shape(const QList<ModuleItem> &modules)
{
    // Example: modules m1 with lectures 1 and 2 and m2 with lecture 5 give "m1:1,2|m2:5"; no
    // modules give "".
    QStringList parts;
    for (const ModuleItem &module : modules) {
        QStringList ids;
        for (const VideoItem &video : module.videos)
            ids << video.id;
        parts << module.key + QLatin1Char(':') + ids.join(QLatin1Char(','));
    }
    return parts.join(QLatin1Char('|'));
}

// The module cards the filtered module model lists, checked to be numbered from 1 in its order.
QList<ModuleItem> cardsOf(const ModuleSearchModel *model)
{
    // Row r must carry number r + 1; any gap or misnumbering returns an empty list, which then
    // fails the shape comparison.
    QList<ModuleItem> modules;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex at = model->index(row);
        if (at.data(ModuleListModel::NumberRole).toInt() != row + 1)
            return {};
        modules.append(at.data(ModuleListModel::ModuleRole).value<ModuleItem>());
    }
    return modules;
}

// Builds the text the provider is expected to store under "cached_curriculum": a JSON array of
// each module's toJson, dumped compactly.
QString cacheTextOf(const QList<ModuleItem> &modules)
{
    Json list = Json::array();
    for (const ModuleItem &module : modules)
        list.push_back(module.toJson());
    return QString::fromStdString(list.dump());
}

} // namespace

// One BackendTestEnv serves every case of this object; init resets it and builds a fresh provider
// before each case.
class CurriculumProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Called by Qt Test before every test function and every data row.
    void init();

    void onlineLoadCachesAndTellsListeners();
    void failedLoadFallsBack_data();
    void failedLoadFallsBack();
    void offlineStart_data();
    void offlineStart();
    void unreadableCacheGivesTheErrorText();
    void progressRestore_data();
    void progressRestore();
    void progressIsUnknownBeforeTheFirstLoad();
    void progressUpdateStoresThenTellsThenUploads();
    void progressUploadFailuresAreDropped_data();
    void progressUploadFailuresAreDropped();
    void sharedLectureKeyIsOneProgressValue();
    void search_data();
    void search();
    void searchBeyondAscii_data();
    void searchBeyondAscii();
    void blankSearchGivesTheSameList();
    void overlappingLoadsShareOneRequest();

    void curriculumOperation_data();
    void curriculumOperation();
    void syncOperationSendsItsBodyInOrder();

private:
    BackendTestEnv env;
    std::unique_ptr<CurriculumProvider> provider;

    // Scripts a 200 answer for the curriculum path and runs the load to its end.
    void loadOnline(const Json &answer)
    {
        env.server.on("GET", curriculumPath, ScriptedAnswer::json(200, answer));
        BackendTestEnv::wait(provider->loadCurriculum());
    }
};

void CurriculumProviderTest::init()
{
    // Clears server scripts, recorded requests and stored secure entries, so no case sees
    // another's cache or progress.
    env.reset();
    provider = std::make_unique<CurriculumProvider>();
}

void CurriculumProviderTest::onlineLoadCachesAndTellsListeners()
{
    // Records isLoading at each changed emission; the expected {true, false} means exactly two
    // emissions, one as loading starts and one as it ends.
    QList<bool> loadingSeen;
    connect(provider.get(), &CurriculumProvider::changed, this, [&] { loadingSeen << provider->isLoading(); });
    loadOnline(curriculumAnswer());

    QCOMPARE(loadingSeen, (QList<bool>{true, false}));
    QCOMPARE(shape(provider->modules()), QStringLiteral("m1:1,2,3|m2:4,5,7|m3:6"));
    // The answer's 720.5 seconds comes out as 720.
    QCOMPARE(provider->modules()[0].videos[1].durationSeconds, 720);
    // The answer gives m2 no totalVideos, yet the module reports 3, the number of its listed
    // lectures.
    QCOMPARE(provider->modules()[1].totalVideos, 3);
    QVERIFY(!provider->errorMessage().has_value());
    // The successful load has already written the cache, in exactly the form cacheTextOf gives.
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_curriculum")), cacheTextOf(provider->modules()));

    const HttpServerRequest request = env.server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/api/v1/app/drm/curriculum"));
}

void CurriculumProviderTest::failedLoadFallsBack_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    QTest::addColumn<bool>("cached");

    // Each entry is a different way a load can fail. Status 500 fails even with a well-formed
    // body, and so does a "success" given as text.
    const QList<QPair<const char *, ScriptedAnswer>> failures = {
        {"status 500", ScriptedAnswer::json(500, Json::parse(R"({"success": true, "modules": []})"))},
        {"success false", ScriptedAnswer::json(200, Json::parse(R"({"success": false, "error": "No access"})"))},
        {"success as text", ScriptedAnswer::json(200, Json::parse(R"({"success": "true", "modules": []})"))},
        {"unreadable modules", ScriptedAnswer::json(200, Json::parse(R"({"success": true, "modules": {}})"))},
        {"html page", ScriptedAnswer::text(404, "<html>Not here</html>", "text/html")},
        {"connection dropped", ScriptedAnswer::hangUp()},
    };
    // Every failure runs twice, with and without a cached copy: twelve rows in all.
    for (const auto &[name, answer] : failures) {
        QTest::addRow("%s, cached copy", name) << answer << true;
        QTest::addRow("%s, no cached copy", name) << answer << false;
    }
}

void CurriculumProviderTest::failedLoadFallsBack()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(bool, cached);

    // An online load first, so the no-cache rows can show that the modules already held are kept.
    loadOnline(curriculumAnswer());
    const QString online = shape(provider->modules());
    // The cached copy is module c1 with lecture 1, and stored progress has key c1_1, so the test
    // can check that progress is restored after the fallback.
    const QString cachedModules = cacheTextOf(CurriculumResponse::fromJson(oneModuleAnswer("c1")).modules);
    if (cached)
        BackendTestEnv::write(QStringLiteral("cached_curriculum"), cachedModules);
    else
        BackendTestEnv::remove(QStringLiteral("cached_curriculum"));
    BackendTestEnv::write(QStringLiteral("user_watch_progress"), QStringLiteral(R"({"c1_1": 42.5})"));

    env.server.on("GET", curriculumPath, answer);
    BackendTestEnv::wait(provider->loadCurriculum());

    QVERIFY(!provider->isLoading());
    // With a cache, the cached modules replace the online ones, no error is set, and c1_1 reads
    // 42.5. Without one, the old modules stay, the error text is set and the same progress reads
    // 0.0.
    if (cached) {
        QCOMPARE(shape(provider->modules()), QStringLiteral("c1:1"));
        QCOMPARE(provider->errorMessage(), std::nullopt);
        QCOMPARE(provider->getProgress(QStringLiteral("c1"), QStringLiteral("1")), 42.5);
    } else {
        QCOMPARE(shape(provider->modules()), online);
        QCOMPARE(provider->errorMessageText(),
                 QStringLiteral("Could not load course curriculum. Please check internet connection."));
        QCOMPARE(provider->getProgress(QStringLiteral("c1"), QStringLiteral("1")), 0.0);
    }
}

void CurriculumProviderTest::offlineStart_data()
{
    QTest::addColumn<bool>("cached");
    QTest::newRow("with a cached curriculum") << true;
    QTest::newRow("without a cached curriculum") << false;
}

void CurriculumProviderTest::offlineStart()
{
    QFETCH(bool, cached);
    // A fresh holder whose first load finds no backend.
    if (cached)
        BackendTestEnv::write(QStringLiteral("cached_curriculum"),
                              cacheTextOf(CurriculumResponse::fromJson(curriculumAnswer()).modules));
    // Progress keys are "<module>_<lecture id>"; the integer 125 must come back as 125.0.
    BackendTestEnv::write(QStringLiteral("user_watch_progress"), QStringLiteral(R"({"m2_5": 125, "m1_1": 7.5})"));
    // hangUp closes the connection without an answer, standing for a missing backend.
    env.server.on("GET", curriculumPath, ScriptedAnswer::hangUp());

    QList<bool> loadingSeen;
    connect(provider.get(), &CurriculumProvider::changed, this, [&] { loadingSeen << provider->isLoading(); });
    BackendTestEnv::wait(provider->loadCurriculum());

    // Even offline, changed fires only twice, as loading starts and as it ends.
    QCOMPARE(loadingSeen, (QList<bool>{true, false}));
    if (cached) {
        QCOMPARE(shape(provider->modules()), QStringLiteral("m1:1,2,3|m2:4,5,7|m3:6"));
        QCOMPARE(provider->errorMessage(), std::nullopt);
        QCOMPARE(provider->errorMessageText(), QString());
        QCOMPARE(provider->getProgress(QStringLiteral("m2"), QStringLiteral("5")), 125.0);
        QCOMPARE(provider->getProgress(QStringLiteral("m1"), QStringLiteral("1")), 7.5);
    } else {
        // Without a cache, the offline start ends with no modules, no filtered modules, an error,
        // and no progress restored.
        QVERIFY(provider->modules().isEmpty());
        QVERIFY(provider->filteredModules().isEmpty());
        QVERIFY(provider->hasError());
        QCOMPARE(provider->errorMessageText(),
                 QStringLiteral("Could not load course curriculum. Please check internet connection."));
        QCOMPARE(provider->getProgress(QStringLiteral("m2"), QStringLiteral("5")), 0.0);
    }
    // The offline load leaves the cached copy as it was.
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_curriculum")).has_value(), cached);
}

void CurriculumProviderTest::unreadableCacheGivesTheErrorText()
{
    // The title is a number, so the cache cannot be read; the 503 forces the fallback onto it. The
    // load must log this debug line, and the case ends with no modules and an error.
    BackendTestEnv::write(QStringLiteral("cached_curriculum"), QStringLiteral(R"([{"key": "m", "title": 5}])"));
    env.server.on("GET", curriculumPath, ScriptedAnswer::json(503, Json::object()));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[CurriculumProvider\\] Error parsing cached curriculum: .+"));
    BackendTestEnv::wait(provider->loadCurriculum());
    QVERIFY(provider->modules().isEmpty());
    QVERIFY(provider->hasError());

    // The next load clears the error before it starts.
    QList<bool> errorSeen;
    connect(provider.get(), &CurriculumProvider::changed, this, [&] { errorSeen << provider->hasError(); });
    loadOnline(curriculumAnswer());
    // Both emissions of the next load already report no error, so the error is cleared before the
    // first changed is sent.
    QCOMPARE(errorSeen, (QList<bool>{false, false}));
}

void CurriculumProviderTest::progressRestore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<double>>("expected"); // positions of m1_1, m1_2, m1_3

    // Each row stores a different text and expects the positions of m1_1, m1_2 and m1_3; missing
    // ones read 0.
    QTest::newRow("integer becomes real") << R"({"m1_1": 125})" << QList<double>{125.0, 0, 0};
    // A text member ends the restore: m1_1, which comes before it, is kept, and m1_3, which comes
    // after, is lost.
    QTest::newRow("text member stops the restore") << R"({"m1_1": 1.5, "m1_2": "x", "m1_3": 3})"
                                                   << QList<double>{1.5, 0, 0};
    QTest::newRow("list") << "[1, 2]" << QList<double>{0, 0, 0};
    QTest::newRow("not json") << "{m1_1: 4" << QList<double>{0, 0, 0};
    QTest::newRow("empty") << "" << QList<double>{0, 0, 0};
    // Members in any order are each found by key.
    QTest::newRow("all members") << R"({"m1_3": 3.25, "m1_1": 0.5, "m1_2": 2})" << QList<double>{0.5, 2, 3.25};
}

void CurriculumProviderTest::progressRestore()
{
    QFETCH(QString, stored);
    QFETCH(QList<double>, expected);
    BackendTestEnv::write(QStringLiteral("user_watch_progress"), stored);
    loadOnline(curriculumAnswer());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(provider->getProgress(QStringLiteral("m1"), QString::number(i + 1)), expected[i]);
}

void CurriculumProviderTest::progressIsUnknownBeforeTheFirstLoad()
{
    BackendTestEnv::write(QStringLiteral("user_watch_progress"), QStringLiteral(R"({"m1_1": 80})"));
    // Stored progress is not read until a load runs, so it reads 0.0 until then.
    QCOMPARE(provider->getProgress(QStringLiteral("m1"), QStringLiteral("1")), 0.0);
    loadOnline(curriculumAnswer());
    QCOMPARE(provider->getProgress(QStringLiteral("m1"), QStringLiteral("1")), 80.0);
}

void CurriculumProviderTest::progressUpdateStoresThenTellsThenUploads()
{
    env.server.on("POST", syncPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true})")));
    QList<int> uploadsWhenTold;
    QList<std::optional<QString>> storedWhenTold;
    // Counts the sync uploads seen at each changed emission. The expected {0, 1, 2} means each
    // update stores and signals before its own upload goes out, but after the previous upload.
    connect(provider.get(), &CurriculumProvider::changed, this,
            [&] { uploadsWhenTold << int(env.server.requestsTo(syncPath).size()); });

    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("m1"), QStringLiteral("1"), 10.5, 300));
    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("m2"), QStringLiteral("4"), 20, 100.25));
    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("m1"), QStringLiteral("1"), 5, 300));

    QCOMPARE(uploadsWhenTold, (QList<int>{0, 1, 2}));
    // The second update of m1_1 overwrites the first. Values are stored as reals, so 20 becomes
    // 20.0.
    QCOMPARE(BackendTestEnv::read(QStringLiteral("user_watch_progress")),
             QStringLiteral(R"({"m1_1":5.0,"m2_4":20.0})"));
    QCOMPARE(provider->getProgress(QStringLiteral("m1"), QStringLiteral("1")), 5.0);

    const QList<HttpServerRequest> uploads = env.server.requestsTo(syncPath);
    QCOMPARE(uploads.size(), 3);
    // Each upload carries only the one entry of its own update, plus the fingerprint the test
    // environment stored.
    QCOMPARE(QString::fromStdString(Json::parse(uploads[1].body.toStdString()).dump()),
             QStringLiteral(R"({"deviceFingerprint":"dev_linux_curriculum_tests","syncedWatchProgress":)"
                            R"([{"subject":"m2","videoId":"4","currentTime":20.0,"duration":100.25}]})"));
    QCOMPARE(uploads[1].method, QByteArray("POST"));
}

void CurriculumProviderTest::progressUploadFailuresAreDropped_data()
{
    QTest::addColumn<ScriptedAnswer>("answer");
    // The most sync requests the server may see for one update.
    QTest::addColumn<int>("mostRequests");
    QTest::newRow("status 500") << ScriptedAnswer::json(500, Json::object()) << 1;
    QTest::newRow("refused") << ScriptedAnswer::json(200, Json::parse(R"({"success": false, "error": "no"})")) << 1;
    // Qt's network layer sends a request once more by itself when the connection closes before
    // any byte of an answer, so the server may see the upload twice.
    QTest::newRow("connection dropped") << ScriptedAnswer::hangUp() << 2;
    QTest::newRow("not json") << ScriptedAnswer::text(200, "ok") << 1;
}

void CurriculumProviderTest::progressUploadFailuresAreDropped()
{
    QFETCH(ScriptedAnswer, answer);
    QFETCH(int, mostRequests);
    env.server.on("POST", syncPath, answer);
    QSignalSpy told(provider.get(), &CurriculumProvider::changed);
    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("m1"), QStringLiteral("2"), 61, 120));
    // One changed emission even when the upload fails, and the local store is still written.
    QCOMPARE(told.count(), 1);
    // One upload per update: the holder itself never retries.
    const qsizetype uploads = env.server.requestsTo(syncPath).size();
    // On a mismatch, QVERIFY2 prints the number of uploads seen.
    QVERIFY2(uploads >= 1 && uploads <= mostRequests, qPrintable(QString::number(uploads)));
    QCOMPARE(BackendTestEnv::read(QStringLiteral("user_watch_progress")), QStringLiteral(R"({"m1_2":61.0})"));
}

void CurriculumProviderTest::sharedLectureKeyIsOneProgressValue()
{
    env.server.on("POST", syncPath, ScriptedAnswer::json(200, Json::parse(R"({"success": true})")));
    // Module and lecture are joined with "_", so ("a_b", "c") and ("a", "b_c") both give key a_b_c
    // and share one value; the second update overwrites the first.
    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("a_b"), QStringLiteral("c"), 30, 100));
    QCOMPARE(provider->getProgress(QStringLiteral("a"), QStringLiteral("b_c")), 30.0);
    BackendTestEnv::wait(provider->updateWatchProgress(QStringLiteral("a"), QStringLiteral("b_c"), 12, 100));
    QCOMPARE(provider->getProgress(QStringLiteral("a_b"), QStringLiteral("c")), 12.0);
    QCOMPARE(provider->watchProgressKeys(), QStringList{QStringLiteral("a_b_c")});
}

void CurriculumProviderTest::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    // The query is matched only against lecture titles, case-folded and not trimmed. With
    // "trading", m1:1 "Intro to Trading", m2:5 "Swing trading setups" and m2:7 "Trading plan"
    // match. With " trading", "Trading plan" drops out because no blank precedes it. With "trading
    // ", "Intro to Trading" drops out because no blank follows it. A query of only blanks lists
    // every lecture.
    QTest::newRow("only blanks") << "   " << "m1:1,2,3|m2:4,5,7|m3:6";
    QTest::newRow("case folded") << "trading" << "m1:1|m2:5,7";
    QTest::newRow("upper-case query") << "RISK" << "m1:3";
    QTest::newRow("leading blank stays in the query") << " trading" << "m1:1|m2:5";
    QTest::newRow("trailing blank stays in the query") << "trading " << "m2:5,7";
    QTest::newRow("module title alone does not match") << "psychology" << "";
    QTest::newRow("no match") << "zzz" << "";
}

void CurriculumProviderTest::search()
{
    QFETCH(QString, query);
    QFETCH(QString, expected);
    loadOnline(curriculumAnswer());
    QSignalSpy told(provider.get(), &CurriculumProvider::changed);
    provider->setSearchQuery(query);
    // Each setSearchQuery call emits changed exactly once.
    QCOMPARE(told.count(), 1);
    QCOMPARE(provider->searchQuery(), query);
    const QList<ModuleItem> filtered = provider->filteredModules();
    QCOMPARE(shape(filtered), expected);
    // The models views list follow the same text.
    QCOMPARE(shape(cardsOf(provider->filteredModuleModel())), expected);
    QCOMPARE(provider->searchModel()->searchText(), query);
    // A filtered module's totalVideos is the number of lectures that matched, not the source
    // count.
    for (const ModuleItem &module : filtered)
        QCOMPARE(module.totalVideos, int(module.videos.size()));
    // The source modules are untouched.
    QCOMPARE(shape(provider->modules()), QStringLiteral("m1:1,2,3|m2:4,5,7|m3:6"));
    // Filtering leaves the source m2 at 3 lectures.
    QCOMPARE(provider->modules()[1].totalVideos, 3);
}

void CurriculumProviderTest::searchBeyondAscii_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");

    // Case folding works beyond ASCII: "élan" and "ÉLAN" both match "ÉLAN vital". The unaccented
    // "elan" matches only "plain ELAN trading".
    QTest::newRow("accented query") << QStringLiteral(u"élan") << "u:1";
    QTest::newRow("accented query upper-cased") << QStringLiteral(u"ÉLAN") << "u:1";
    QTest::newRow("accent is not dropped") << "elan" << "u:4";
    // "STRAßE" folds to "straße" and matches id 2. "strasse" matches nothing, because ß is not
    // expanded to ss.
    QTest::newRow("sharp s") << QStringLiteral(u"STRAßE") << "u:2";
    QTest::newRow("sharp s is not expanded") << "strasse" << "";
    QTest::newRow("ascii query, other title") << "TRADING" << "u:3,4";
    QTest::newRow("query past the accent") << QStringLiteral(u"ü basics") << "u:3";
}

void CurriculumProviderTest::searchBeyondAscii()
{
    QFETCH(QString, query);
    QFETCH(QString, expected);
    loadOnline(Json::parse(R"({"success": true, "modules": [{"key": "u", "title": "Unicode", "videos": [
        {"id": 1, "title": "ÉLAN vital"}, {"id": 2, "title": "Straße"},
        {"id": 3, "title": "Trading Ü basics"}, {"id": 4, "title": "plain ELAN trading"}]}]})"));
    provider->setSearchQuery(query);
    QCOMPARE(shape(provider->filteredModules()), expected);
    QCOMPARE(shape(cardsOf(provider->filteredModuleModel())), expected);
}

void CurriculumProviderTest::blankSearchGivesTheSameList()
{
    loadOnline(curriculumAnswer());
    for (const QString &blank : {QString(), QStringLiteral(" \t ")}) {
        provider->setSearchQuery(blank);
        // A blank query returns the very same list data as modules(), with no filtered copy.
        QCOMPARE(provider->filteredModules().constData(), provider->modules().constData());
    }
    provider->setSearchQuery(QStringLiteral("greeks"));
    QCOMPARE(shape(provider->filteredModules()), QStringLiteral("m2:4"));
    QCOMPARE(provider->filteredModuleModel()->count(), 1);
}

void CurriculumProviderTest::overlappingLoadsShareOneRequest()
{
    // Every answer is held until the test gives it: which loads overlap comes from the test, not
    // from timing.
    QList<std::pair<HttpServerRequest, HttpServerResponder>> held;
    // Every GET to the curriculum path is held with its responder and left unanswered until
    // answerHeld plays an answer.
    env.server.handle("GET", curriculumPath, [&](const HttpServerRequest &request, HttpServerResponder responder) {
        held.append({request, responder});
    });
    // Waits until a held request exists, then answers the oldest with a one-module answer under
    // moduleKey. It returns false if no request arrived in time.
    auto answerHeld = [&](const char *moduleKey) {
        if (!QTest::qWaitFor([&] { return !held.isEmpty(); }))
            return false;
        const auto [request, responder] = held.takeFirst();
        TestServer::play(request, responder, ScriptedAnswer::json(200, oneModuleAnswer(moduleKey)));
        return true;
    };

    Task<void> first = provider->loadCurriculum();
    // The first load's request must reach the server before the second load starts, so the second
    // finds the first still pending.
    QVERIFY(env.server.waitForRequests(1));
    // The second load joins the pending one, so the provider still reports loading.
    Task<void> second = provider->loadCurriculum();
    QVERIFY(provider->isLoading());
    // One answer ends both loads.
    QVERIFY(answerHeld("shared"));
    BackendTestEnv::wait(std::move(second));
    QCOMPARE(shape(provider->modules()), QStringLiteral("shared:1"));
    QVERIFY(!provider->isLoading());
    BackendTestEnv::wait(std::move(first));
    // Only one request was ever sent for the two overlapping loads.
    QCOMPARE(env.server.requestsTo(curriculumPath).size(), 1);
    QVERIFY(held.isEmpty());
    QCOMPARE(BackendTestEnv::read(QStringLiteral("cached_curriculum")), cacheTextOf(provider->modules()));

    // A load after the shared one ended asks again.
    Task<void> later = provider->loadCurriculum();
    // A new request comes only after the shared load has ended, so the count becomes 2.
    QVERIFY(answerHeld("later"));
    BackendTestEnv::wait(std::move(later));
    QCOMPARE(shape(provider->modules()), QStringLiteral("later:1"));
    QCOMPARE(env.server.requestsTo(curriculumPath).size(), 2);
}

void CurriculumProviderTest::curriculumOperation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("success");
    // A value wrapped in '*' means the error text must contain what lies between the stars, in any
    // case, and must differ from the generic text.
    QTest::addColumn<QString>("error"); // "*type*": a type error's text

    QTest::newRow("success") << 200 << R"({"success": true, "modules": [{"key": "k"}]})" << true << "";
    QTest::newRow("404 without error") << 404 << R"({"success": false})" << false << "Failed to fetch curriculum";
    QTest::newRow("404 with error") << 404 << R"({"success": false, "error": "x"})" << false << "x";
    QTest::newRow("success as text") << 200 << R"({"success": "true"})" << false << "Failed to fetch curriculum";
    QTest::newRow("error not text") << 200 << R"({"success": false, "error": 5})" << false << "*type*";
    QTest::newRow("totalModules text") << 200 << R"({"success": true, "totalModules": "3"})" << false << "*type*";
    // A lone "*" leaves an empty part, so any non-empty error other than the generic one passes.
    QTest::newRow("body a list") << 200 << R"([{"key": "k"}])" << false << "*";

    // A large course is read off the UI thread: the same result and the same type error.
    Json large = Json::parse(R"({"success": true, "totalModules": 1, "modules": [{"key": "big", "videos": []}]})");
    // Builds 800 lectures; row 700's duration given as text must give the same type error as the
    // small body does.
    for (int i = 0; i < 800; ++i)
        large["modules"][0]["videos"].push_back(Json{{"id", i}, {"title", "Lecture " + std::to_string(i)}});
    QTest::newRow("large course") << 200 << QString::fromStdString(large.dump()) << true << "";
    large["modules"][0]["videos"][700]["durationSeconds"] = "90";
    QTest::newRow("large course, bad lecture") << 200 << QString::fromStdString(large.dump()) << false << "*type*";
}

void CurriculumProviderTest::curriculumOperation()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(bool, success);
    QFETCH(QString, error);
    // jsonText sends the body text as written, so malformed shapes reach the client's parser
    // unchanged.
    env.server.on("GET", curriculumPath, ScriptedAnswer::jsonText(status, body.toUtf8()));
    const ApiResponse<CurriculumResponse> answer = BackendTestEnv::wait(ApiService::instance().getCurriculum());
    QCOMPARE(answer.success, success);
    QCOMPARE(answer.data.has_value(), success);
    if (success) {
        QCOMPARE(answer.data->modules.size(), 1);
        QVERIFY(!answer.error);
    } else if (error.startsWith(QLatin1Char('*'))) {
        QVERIFY(answer.error && !answer.error->isEmpty());
        // mid(1, size - 2) drops one star at each end. "*type*" becomes "type"; "*" gives mid(1,
        // -1), which is the empty string, and every text contains it.
        const QString part = error.mid(1, error.size() - 2);
        QVERIFY2(answer.error->contains(part, Qt::CaseInsensitive), qPrintable(*answer.error));
        QVERIFY(*answer.error != QStringLiteral("Failed to fetch curriculum"));
    } else {
        // answer.error is an optional; it must hold exactly the expected text.
        QCOMPARE(answer.error, error);
    }
}

void CurriculumProviderTest::syncOperationSendsItsBodyInOrder()
{
    env.server.on("POST", syncPath, ScriptedAnswer::json(200, Json::parse(R"({"success": false, "n": 1})")));
    Json entries = Json::array();
    entries.push_back(Json::parse(R"({"subject": "m", "videoId": "v", "currentTime": 1.0, "duration": 2.0})"));
    const ApiResponse<Json> answer =
        BackendTestEnv::wait(ApiService::instance().syncWatchStatus(QStringLiteral("fp"), entries));
    QVERIFY(!answer.success);
    // Even with success false, data holds the whole answer body.
    QCOMPARE(QString::fromStdString(answer.data->dump()), QStringLiteral(R"({"success":false,"n":1})"));
    const HttpServerRequest request = env.server.lastRequest();
    // Only the first 16 characters of the header are compared, so parameters such as a charset may
    // follow the media type.
    QCOMPARE(request.headers.value("content-type").left(16), QByteArray("application/json"));
    // Parsing and dumping the body again removes whitespace differences but keeps member order, so
    // the fields must appear in the order shown.
    QCOMPARE(QString::fromStdString(Json::parse(request.body.toStdString()).dump()),
             QStringLiteral(R"({"deviceFingerprint":"fp","syncedWatchProgress":[{"subject":"m","videoId":"v",)"
                            R"("currentTime":1.0,"duration":2.0}]})"));
}

// Runs with a core application and no GUI, which the loopback server and the event-loop waits
// need.
QTEST_GUILESS_MAIN(CurriculumProviderTest)
#include "test_curriculum_provider.moc"
