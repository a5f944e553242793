// The models and per-lecture state over the download manager, driven by real transfers over loopback:
// what a view sees of a progress report, a completion and a delete.

#include "integration/downloads/download_test_env.h"

#include "listmodels/completed_downloads_model.h"
#include "listmodels/download_list_model.h"
#include "listmodels/lecture_download_state.h"
#include "listmodels/lecture_list_model.h"
#include "listmodels/lecture_search_model.h"
#include "models/module_item.h"
#include "models/video_item.h"
#include "services/download_manager.h"
#include "support/qml_warning_gate.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velcarion;
using namespace velcarion::test;

namespace {

DownloadManager &manager() { return DownloadManager::instance(); }

// Builds the lecture with id in module moduleKey: title "Lecture <id>", file "<id>.mp4", 600
// seconds. For example, lecture("m1", "c", "/v/c") is the item the manager keys as "m1_c" and
// fetches from the scripted path /v/c; lectures built without a downloadUrl are only listed in
// these tests, never downloaded.
VideoItem lecture(const QString &moduleKey, const QString &id, const QString &downloadUrl = QString())
{
    return VideoItem(id, QStringLiteral("Lecture ") + id, id + QStringLiteral(".mp4"), 600, downloadUrl, QString(),
                     moduleKey);
}

// Every signal a view reacts to, counted.
struct ModelSpies {
    // Each spy counts only signals emitted after it is built, so a ModelSpies must exist before
    // the action whose signals a test checks.
    explicit ModelSpies(QAbstractItemModel *model)
        : dataChanged(model, &QAbstractItemModel::dataChanged), reset(model, &QAbstractItemModel::modelReset),
          inserted(model, &QAbstractItemModel::rowsInserted), removed(model, &QAbstractItemModel::rowsRemoved),
          layout(model, &QAbstractItemModel::layoutChanged)
    {
    }
    // Empties every count, so a later phase of a test sees only its own signals
    // (lectureRowsFollowTheirDownloads does this before its delete).
    void clear()
    {
        dataChanged.clear();
        reset.clear();
        inserted.clear();
        removed.clear();
        layout.clear();
    }
    QSignalSpy dataChanged, reset, inserted, removed, layout;
};

// The download table and its completed downloads as a view holds them, checked by the model tester and
// every signal counted.
struct WatchedDownloads {
    // Members are built in declaration order: the list must exist before the completed model that
    // takes its address, and the testers and spies come after both, so they watch every signal
    // from then on and are destroyed before the models.
    DownloadListModel list{manager()};
    CompletedDownloadsModel completed{&list};
    QAbstractItemModelTester tester{&list};
    QAbstractItemModelTester completedTester{&completed};
    ModelSpies rows{&list};
    ModelSpies completedRows{&completed};
};

// dataChanged carries (topLeft, bottomRight, roles), so argument 2 is the list of changed roles;
// rowOf reads argument 0, the top-left index, and is used here only on dataChanged spies.
QList<int> rolesOf(const QSignalSpy &dataChanged, int at) { return dataChanged.at(at).at(2).value<QList<int>>(); }
int rowOf(const QSignalSpy &spy, int at) { return spy.at(at).at(0).value<QModelIndex>().row(); }

} // namespace

class DownloadModelsTest : public QObject {
    Q_OBJECT

private:
    // Built once in initTestCase and deleted in cleanupTestCase; its scripted server and storage
    // folder are shared by all tests, which is why init clears both.
    DownloadTestEnv *env = nullptr;

    // Two completed lectures of module m1 on disk and in the index, read by init.
    void seedTwoCompleted()
    {
        // Writes two 200000-byte files for m1_a and m1_b and an index pointing at them, so every
        // test starts from 2 completed items and 400000 bytes in total.
        QDir().mkpath(env->storagePath());
        Json list = Json::array();
        for (const char *id : {"a", "b"}) {
            const QString key = QStringLiteral("m1_") + id;
            DownloadTestEnv::writeFile(env->lecturePath(key), QByteArray(200000, 'x'));
            list.push_back(Json{{"videoId", id},
                                {"subject", "m1"},
                                {"title", "Lecture " + std::string(id)},
                                {"filename", "f.mp4"},
                                {"durationSeconds", 60},
                                {"status", "completed"},
                                {"progress", 1.0},
                                {"downloadedBytes", 200000},
                                {"totalBytes", 200000},
                                {"localEncPath", toStd(env->lecturePath(key))},
                                {"downloadedAt", nullptr}});
        }
        // The index must be stored before manager().init() reads it; each step is waited on so
        // init never sees a half-written index.
        DownloadTestEnv::wait(SecureStorageService::write(QStringLiteral("offline_download_index"), toQ(list.dump())));
        DownloadTestEnv::wait(manager().init());
    }

private slots:
    void initTestCase() { env = new DownloadTestEnv(); }
    void cleanupTestCase() { delete env; }

    // The manager is reset and the storage, server scripts and stored index are cleared before
    // seeding, so nothing a previous test downloaded, paused or deleted is carried into the next.
    void init()
    {
        manager().resetForTesting();
        QDir(env->storagePath()).removeRecursively();
        env->server.clearScripts();
        DownloadTestEnv::wait(SecureStorageService::remove(QStringLiteral("offline_download_index")));
        seedTwoCompleted();
    }

    void initShowsTheIndexedItems()
    {
        DownloadListModel list(manager());
        CompletedDownloadsModel completed(&list);
        QAbstractItemModelTester tester(&list);
        DownloadListModel *model = &list;
        QCOMPARE(model->count(), 2);
        QCOMPARE(model->index(1).data(DownloadListModel::KeyRole).toString(), QStringLiteral("m1_b"));
        QCOMPARE(model->index(1).data(DownloadListModel::StatusRole).value<DownloadStatus>(), DownloadStatus::Completed);
        // The 200000 bytes of each seeded file are shown as "0.2 MB".
        QCOMPARE(model->index(1).data(DownloadListModel::SizeFormattedRole).toString(), QStringLiteral("0.2 MB"));
        QCOMPARE(completed.count(), 2);
        QCOMPARE(manager().completedCount(), 2);
        QCOMPARE(manager().totalDownloadedSizeBytes(), qint64(400000));
    }

    // A running transfer: its item is one inserted row; each progress report is one dataChanged on that
    // row with only the roles a report changes; its completion moves it into the completed downloads as
    // one inserted row. Nothing is ever reset.
    void aTransferChangesOneRowAtATime()
    {
        const qint64 length = 3000000;
        // A 3000000-byte body, answering range requests and sent in parts so the transfer gives
        // several progress reports before it ends.
        env->server.on("GET", "/v/c", ScriptedAnswer::generated(length).withRanges().withParts(65536, 25));
        WatchedDownloads watched;
        CompletedDownloadsModel *completed = &watched.completed;
        ModelSpies &rows = watched.rows;
        ModelSpies &completedRows = watched.completedRows;
        QSignalSpy completedCount(&manager(), &DownloadManager::completedCountChanged);
        QSignalSpy totalSize(&manager(), &DownloadManager::totalDownloadedSizeBytesChanged);

        // After each told progress report: how many dataChanged it took and on which rows.
        int reports = 0;
        int dataChangedBefore = 0;
        bool oneRowPerReport = true;
        QObject scope; // the listener reads this test's locals: it must end with them
        // A progress report is a change of exactly Progress and Speed. For each one, the model
        // must have emitted exactly one dataChanged since the previous itemChanged, on row 2, the
        // row after the two seeded items. dataChangedBefore is updated after every itemChanged,
        // reports or not, so other changes never count against a report.
        connect(&manager(), &DownloadManager::itemChanged, &scope, [&](const QString &, DownloadChanges changes) {
            if (changes == (DownloadChange::Progress | DownloadChange::Speed)) {
                ++reports;
                const int now = int(rows.dataChanged.count());
                oneRowPerReport = oneRowPerReport && now == dataChangedBefore + 1 && rowOf(rows.dataChanged, now - 1) == 2;
            }
            dataChangedBefore = int(rows.dataChanged.count());
        });

        // Waits for the whole transfer, so everything below checks the finished state.
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "c", "/v/c")));
        QCOMPARE(manager().getItem("m1", "c")->status, DownloadStatus::Completed);

        QVERIFY2(reports >= 1, "the transfer gave no progress report");
        QVERIFY(oneRowPerReport);
        QCOMPARE(rows.reset.count(), 0);
        QCOMPARE(rows.layout.count(), 0);
        // One row inserted, first and last both 2: the new item is appended after rows 0 and 1.
        QCOMPARE(rows.inserted.count(), 1);
        QCOMPARE(rows.inserted.first().at(1).toInt(), 2);
        QCOMPARE(rows.inserted.first().at(2).toInt(), 2);
        QCOMPARE(rows.removed.count(), 0);
        // Every dataChanged of the transfer stays on row 2 and never names the title or key, which
        // a transfer does not change.
        for (int i = 0; i < rows.dataChanged.count(); ++i) {
            QCOMPARE(rowOf(rows.dataChanged, i), 2);
            const QList<int> roles = rolesOf(rows.dataChanged, i);
            QVERIFY(!roles.isEmpty());
            QVERIFY(!roles.contains(DownloadListModel::TitleRole));
            QVERIFY(!roles.contains(DownloadListModel::KeyRole));
        }
        // A progress report names the progress and speed roles, not the status.
        const QList<int> reportRoles = DownloadListModel::rolesOf(DownloadChange::Progress | DownloadChange::Speed);
        QVERIFY(reportRoles.contains(DownloadListModel::ProgressRole));
        QVERIFY(reportRoles.contains(DownloadListModel::SpeedTextRole));
        QVERIFY(!reportRoles.contains(DownloadListModel::StatusRole));

        QCOMPARE(completedRows.reset.count(), 0);
        QCOMPARE(completedRows.inserted.count(), 1);
        // The completed downloads grow from 2 to 3, with the new item last at index 2.
        QCOMPARE(completed->count(), 3);
        QCOMPARE(completed->index(2, 0).data(DownloadListModel::KeyRole).toString(), QStringLiteral("m1_c"));
        QCOMPARE(manager().completedCount(), 3);
        QCOMPARE(completedCount.count(), 1);
        // 400000 seeded bytes plus the 3000000 transferred gives 3400000, and the total signal
        // fires once, at completion.
        QCOMPARE(manager().totalDownloadedSizeBytes(), 400000 + length);
        QCOMPARE(totalSize.count(), 1);
        // Cross-check of the total: each completed item adds totalBytes when that is known (at
        // least 1), otherwise downloadedBytes.
        qint64 sum = 0;
        for (const DownloadItem &item : manager().completedDownloads())
            sum += item.totalBytes >= 1 ? item.totalBytes : item.downloadedBytes;
        QCOMPARE(manager().totalDownloadedSizeBytes(), sum);
    }

    // A transfer that stalls mid-file: the lecture's state (what the lecture page's card shows) and
    // its row reach the bytes in the file while the stall lasts, each told report one dataChanged.
    void aStallShowsTheBytesWritten()
    {
        const qint64 length = 3000000;
        const qint64 sentBytes = 1000000;
        // The server stops after 1000000 of 3000000 bytes, so the progress shown during the stall
        // is 1000000 / 3000000, one third.
        env->server.on("GET", "/v/s", ScriptedAnswer::generated(length).withRanges().stallAfterBytes(sentBytes));
        WatchedDownloads watched;
        // The state follows lecture "s" of module "m1" through the manager, as the lecture page's
        // card does.
        LectureDownloadState state;
        state.setDownloadManager(&manager());
        state.setSubject(QStringLiteral("m1"));
        state.setVideoId(QStringLiteral("s"));
        QSignalSpy progressChanged(&state, &LectureDownloadState::progressChanged);

        int reports = 0;
        int dataChangedBefore = 0;
        bool oneRowPerReport = true;
        QObject scope;
        connect(&manager(), &DownloadManager::itemChanged, &scope, [&](const QString &, DownloadChanges changes) {
            if (changes == (DownloadChange::Progress | DownloadChange::Speed)) {
                ++reports;
                const int now = int(watched.rows.dataChanged.count());
                oneRowPerReport = oneRowPerReport && now == dataChangedBefore + 1
                                  && rowOf(watched.rows.dataChanged, now - 1) == 2;
            }
            dataChangedBefore = int(watched.rows.dataChanged.count());
        });

        // The task is kept rather than awaited, so the transfer is still running, stalled, while
        // the checks below read its state.
        Task<void> running = manager().startDownload(lecture("m1", "s", "/v/s"));
        const double expected = double(sentBytes) / double(length);
        QTRY_COMPARE_WITH_TIMEOUT(state.progress(), expected, 10000);
        QCOMPARE(state.status(), DownloadStatus::Downloading);
        QVERIFY(progressChanged.count() > 0);
        const QModelIndex row = watched.list.index(2);
        QCOMPARE(row.data(DownloadListModel::ProgressRole).toDouble(), expected);
        QCOMPARE(row.data(DownloadListModel::DownloadedBytesRole).toLongLong(), sentBytes);
        // The file on disk holds exactly the bytes sent before the stall.
        QTRY_COMPARE(QFileInfo(env->lecturePath("m1_s")).size(), sentBytes);
        QVERIFY(!running.isDone());
        QVERIFY(reports >= 1);
        QVERIFY(oneRowPerReport);
        QCOMPARE(watched.rows.reset.count(), 0);

        // Pausing ends the stalled transfer; once its task is waited on, the state is Paused and
        // keeps the one-third progress.
        manager().pauseDownload("m1", "s");
        DownloadTestEnv::wait(std::move(running));
        QCOMPARE(state.status(), DownloadStatus::Paused);
        QCOMPARE(state.progress(), expected);
    }

    // A delete is one removed row, in the table and in the completed downloads.
    void aDeleteRemovesOneRow()
    {
        WatchedDownloads watched;
        DownloadListModel *model = &watched.list;
        CompletedDownloadsModel *completed = &watched.completed;
        ModelSpies &rows = watched.rows;
        ModelSpies &completedRows = watched.completedRows;
        QSignalSpy completedCount(completed, &CompletedDownloadsModel::countChanged);

        // Deleting m1_a, the first row, must remove exactly row 0 (first and last both 0), move
        // m1_b up to row 0 and lower the total to the 200000 bytes of m1_b.
        DownloadTestEnv::wait(manager().deleteDownload("m1", "a"));
        QCOMPARE(rows.removed.count(), 1);
        QCOMPARE(rows.removed.first().at(1).toInt(), 0);
        QCOMPARE(rows.removed.first().at(2).toInt(), 0);
        QCOMPARE(rows.reset.count(), 0);
        QCOMPARE(rows.inserted.count(), 0);
        QCOMPARE(model->count(), 1);
        QCOMPARE(model->index(0).data(DownloadListModel::KeyRole).toString(), QStringLiteral("m1_b"));
        QCOMPARE(completedRows.removed.count(), 1);
        QCOMPARE(completedRows.reset.count(), 0);
        QCOMPARE(completed->count(), 1);
        QCOMPARE(completedCount.count(), 1);
        QCOMPARE(manager().completedCount(), 1);
        QCOMPARE(manager().totalDownloadedSizeBytes(), qint64(200000));
        // The row after the removed one is still found by its key.
        QCOMPARE(manager().rowOf(QStringLiteral("m1_b")), 0);
        QVERIFY(!QFileInfo::exists(env->lecturePath("m1_a")));
    }

    // The lecture list's download roles follow the manager row by row, through a transfer and a delete,
    // also through the search above it.
    void lectureRowsFollowTheirDownloads()
    {
        env->server.on("GET", "/v/d", ScriptedAnswer::generated(300000).withRanges());
        LectureListModel lectures(&manager());
        // Lecture a is already downloaded from the seed, x has no download, and d is fetched from
        // /v/d, so d is row 2.
        lectures.setModules({ModuleItem(QStringLiteral("m1"), QStringLiteral("One"), 3,
                                        {lecture("m1", "a"), lecture("m1", "x"), lecture("m1", "d", "/v/d")})});
        LectureSearchModel search(&lectures);
        // Only lecture d matches, so the search holds one row.
        search.setSearchText(QStringLiteral("lecture d"));
        // The testers and spies are built after setModules, so the reset that filling the list may
        // cause is not counted below.
        QAbstractItemModelTester tester(&lectures);
        QAbstractItemModelTester searchTester(&search);
        ModelSpies rows(&lectures);
        ModelSpies searchRows(&search);

        QVERIFY(lectures.index(0).data(LectureListModel::IsDownloadedRole).toBool());
        QCOMPARE(lectures.index(2).data(LectureListModel::DownloadStatusRole).value<DownloadStatus>(), DownloadStatus::Idle);

        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "d", "/v/d")));
        QVERIFY(lectures.index(2).data(LectureListModel::IsDownloadedRole).toBool());
        QCOMPARE(lectures.index(2).data(LectureListModel::DownloadProgressRole).toDouble(), 1.0);
        QVERIFY(rows.dataChanged.count() >= 3); // queued, downloading, completed
        for (int i = 0; i < rows.dataChanged.count(); ++i)
            QCOMPARE(rowOf(rows.dataChanged, i), 2);
        // The search lists that one lecture: its changes reach its row there.
        QCOMPARE(search.count(), 1);
        // The search forwards each change of its one lecture, the same number of dataChanged as
        // the list.
        QCOMPARE(searchRows.dataChanged.count(), rows.dataChanged.count());
        QVERIFY(search.index(0).data(LectureListModel::IsDownloadedRole).toBool());

        // Counts restart so only the delete's signals are checked: one dataChanged on row 0,
        // naming IsDownloadedRole, and no reset.
        rows.clear();
        DownloadTestEnv::wait(manager().deleteDownload("m1", "a"));
        QCOMPARE(rows.dataChanged.count(), 1);
        QCOMPARE(rowOf(rows.dataChanged, 0), 0);
        QVERIFY(rolesOf(rows.dataChanged, 0).contains(LectureListModel::IsDownloadedRole));
        QVERIFY(!lectures.index(0).data(LectureListModel::IsDownloadedRole).toBool());
        QCOMPARE(lectures.index(0).data(LectureListModel::DownloadStatusRole).value<DownloadStatus>(), DownloadStatus::Idle);
        QCOMPARE(rows.reset.count(), 0);
        QCOMPARE(searchRows.reset.count(), 0);
    }

    // A QML binding on a lecture's download state follows a delete and a new download.
    void aBindingOnALecturesStateFollowsIt()
    {
        env->server.on("GET", "/v/a", ScriptedAnswer::generated(300000).withRanges());
        QQmlEngine engine;
        QQmlComponent component(&engine);
        // The component binds to a LectureDownloadState of lecture m1/a and to the manager's
        // completed count; manager is a required property, so it must be given when the object is
        // created.
        component.setData(R"(
            import QtQml
            import Velcarion
            QtObject {
                required property DownloadManager manager
                readonly property LectureDownloadState lecture: LectureDownloadState {
                    downloadManager: manager
                    subject: "m1"
                    videoId: "a"
                }
                readonly property bool downloaded: lecture.isDownloaded
                readonly property int status: lecture.status
                readonly property bool completedByName: lecture.status === DownloadStatus.Completed
                readonly property bool idleByName: lecture.status === DownloadStatus.Idle
                readonly property bool hasItem: lecture.item !== null && lecture.item !== undefined
                readonly property int completed: manager.completedCount
            })",
                          QUrl());
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{QStringLiteral("manager"), QVariant::fromValue<QObject *>(&manager())}}));
        QVERIFY2(view, qPrintable(component.errorString()));
        // Before any change: a is seeded as completed and the manager counts 2 completed items.
        QCOMPARE(view->property("downloaded").toBool(), true);
        QCOMPARE(view->property("status").toInt(), int(DownloadStatus::Completed));
        QCOMPARE(view->property("completedByName").toBool(), true);
        QCOMPARE(view->property("idleByName").toBool(), false);
        QCOMPARE(view->property("hasItem").toBool(), true);
        QCOMPARE(view->property("completed").toInt(), 2);

        // The delete is started but not awaited, so QTRY_COMPARE lets the event loop run until the
        // bindings show it; the task is waited on afterwards.
        auto deleting = manager().deleteDownload("m1", "a");
        QTRY_COMPARE(view->property("downloaded").toBool(), false);
        QCOMPARE(view->property("status").toInt(), int(DownloadStatus::Idle));
        QCOMPARE(view->property("completedByName").toBool(), false);
        QCOMPARE(view->property("idleByName").toBool(), true);
        // With the item gone the state holds no item and falls back to Idle, and the completed
        // count drops to 1.
        QCOMPARE(view->property("hasItem").toBool(), false);
        QCOMPARE(view->property("completed").toInt(), 1);
        DownloadTestEnv::wait(std::move(deleting));

        // The same object keeps following: a new download of the lecture shows again.
        DownloadTestEnv::wait(manager().startDownload(lecture("m1", "a", "/v/a")));
        QCOMPARE(view->property("downloaded").toBool(), true);
        QCOMPARE(view->property("completed").toInt(), 2);
    }
};

VELCARION_WINDOW_TEST_MAIN(DownloadModelsTest)
#include "test_download_models.moc"
