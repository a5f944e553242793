// The downloaded-lectures page in a real window: the summary with no downloads and with downloads of
// known sizes, only completed downloads listed, deleting through the dialog (the card and the file go;
// "Cancel" keeps both), opening a lecture (the last matching module wins; a lecture built from the
// entry when the curriculum lacks it), and the enrolment box for a student without access. The
// downloads are read from a real index and real files, as after a restart.

#include "course_screen_env.h"

#include "services/download_manager.h"
#include "services/secure_storage_service.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// One index record. totalBytes is written as both downloaded and total size, while the file on
// disk is always 1024 bytes. The storage line therefore follows the index, not the file size.
struct Entry {
    QString subject;
    QString videoId;
    QString title;
    QString status;
    qint64 totalBytes;
};

} // namespace

class DownloadedLecturesViewTest : public QObject {
    Q_OBJECT

    CourseScreenEnv env;
    // The singleton is reloaded by leaveDownloads for each case.
    DownloadManager &downloads = DownloadManager::instance();

    QString fileOf(const Entry &entry) const
    {
        // Files lie under the documents path in secure_videos, named subject_videoId.enc, for
        // example m1_1.enc.
        return env.documentsPath + QStringLiteral("/secure_videos/%1_%2.enc").arg(entry.subject, entry.videoId);
    }

    // The index and the files a previous run left, read by a fresh manager.
    void leaveDownloads(const QList<Entry> &entries)
    {
        // The folder must exist before the files are opened for writing.
        QDir().mkpath(env.documentsPath + QStringLiteral("/secure_videos"));
        Json index = Json::array();
        for (const Entry &entry : entries) {
            QFile file(fileOf(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(1024, 'x'));
            // Status, sizes and the encrypted path come from the entry; the duration of 90 seconds
            // and the filename are the same for every record.
            index.push_back(Json{{"videoId", entry.videoId.toStdString()},
                                 {"subject", entry.subject.toStdString()},
                                 {"title", entry.title.toStdString()},
                                 {"filename", "f.mp4"},
                                 {"durationSeconds", 90},
                                 {"status", entry.status.toStdString()},
                                 {"progress", 1.0},
                                 {"downloadedBytes", entry.totalBytes},
                                 {"totalBytes", entry.totalBytes},
                                 {"localEncPath", fileOf(entry).toStdString()},
                                 {"downloadedAt", nullptr}});
        }
        // The index is stored as JSON text under the key the manager reads on init.
        awaitTask(SecureStorageService::write(QStringLiteral("offline_download_index"),
                                              QString::fromStdString(index.dump())));
        // Resetting and then awaiting init makes the manager load this index from storage, as a
        // fresh run would, before any screen asks for it.
        downloads.resetForTesting();
        awaitTask(downloads.init());
    }

    void open(const QList<Entry> &entries, bool enrolled = true)
    {
        // The reset comes first, then the downloads, then the entitlement. The screen is shown
        // last, so it reads all three at start.
        env.resetCase();
        leaveDownloads(entries);
        if (enrolled)
            env.entitle(true, false);
        env.show(QStringLiteral("DownloadsScreen"));
        // The summary's count line existing is taken as the page having built its content.
        QTRY_VERIFY(env.item("countLine"));
    }

    QString text(const char *name) { return env.item(QString::fromLatin1(name))->property("text").toString(); }
    // Cards are named downloadCard0, downloadCard1 and so on in list order. A missing index
    // returns no item.
    QQuickItem *card(int index) { return env.item(QStringLiteral("downloadCard%1").arg(index)); }
    QObject *deleteDialog() { return env.window->findChild<QObject *>(QStringLiteral("deleteDialog")); }

private slots:
    void withoutDownloads()
    {
        open({});
        QCOMPARE(text("countLine"), QStringLiteral("0 Offline Lectures"));
        QCOMPARE(text("storageLine"), QStringLiteral("Total Storage Used: 0.0 MB"));
        QVERIFY(CourseScreenEnv::shown(env.item("emptyState")));
        QVERIFY(!CourseScreenEnv::shown(env.item("listHeading")));
        QVERIFY(!CourseScreenEnv::shown(env.item("enrolmentBox")));
    }

    void storageAndOnlyCompletedListed_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("storage");
        // MB means 1,048,576 bytes here: 1,572,864 / 1,048,576 = 1.5.
        QTest::newRow("1.5 MB") << qint64(1'572'864) << QStringLiteral("1.5");
        // 52,428 bytes is 0.049999 MB, shown as "0.0". One byte more gives 0.0500002 MB, which
        // rounds up to "0.1".
        QTest::newRow("just under 0.05 MB") << qint64(52'428) << QStringLiteral("0.0");
        QTest::newRow("0.05 MB") << qint64(52'429) << QStringLiteral("0.1");
    }

    void storageAndOnlyCompletedListed()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, storage);
        // Only the completed entry is counted and sized. The other four statuses, each with
        // 9,000,000 bytes, add nothing.
        open({{"m1", "1", "Completed lecture", "completed", bytes},
              {"m1", "2", "Paused lecture", "paused", 9'000'000},
              {"m1", "3", "Failed lecture", "failed", 9'000'000},
              {"m1", "4", "Queued lecture", "queued", 9'000'000},
              {"m1", "5", "Downloading lecture", "downloading", 9'000'000}});
        QCOMPARE(text("countLine"), QStringLiteral("1 Offline Lectures"));
        QCOMPARE(text("storageLine"), QStringLiteral("Total Storage Used: %1 MB").arg(storage));
        QVERIFY(CourseScreenEnv::shown(env.item("listHeading")));
        QVERIFY(!CourseScreenEnv::shown(env.item("emptyState")));
        QTRY_VERIFY(card(0));
        QCOMPARE(CourseScreenEnv::child(card(0), "cardTitle")->property("text").toString(), QStringLiteral("Completed lecture"));
        QVERIFY(!card(1));
    }

    void deleteAsksThenRemovesTheCardAndTheFile()
    {
        // 2,097,152 + 1,048,576 bytes = 3 × 1,048,576, shown as "3.0 MB".
        const Entry first{"m1", "1", "Chart basics", "completed", 2'097'152};
        const Entry second{"m2", "7", "Volume", "completed", 1'048'576};
        open({first, second});
        QTRY_VERIFY(card(1));
        QCOMPARE(text("countLine"), QStringLiteral("2 Offline Lectures"));
        QCOMPARE(text("storageLine"), QStringLiteral("Total Storage Used: 3.0 MB"));

        env.click(CourseScreenEnv::child(card(0), "deleteButton"));
        QTRY_VERIFY(deleteDialog()->property("opened").toBool());
        QCOMPARE(text("deleteDialogBody"),
                 QStringLiteral("Are you sure you want to delete \"Chart basics\"?\n\n\u26A0\uFE0F Note: Once deleted, "
                                "you will need an active internet connection to download this video again to watch offline."));
        // "Cancel" closes the dialog but keeps both the file and the manager's entry.
        env.click(env.item("deleteDialogCancelButton"));
        QTRY_VERIFY(!deleteDialog()->property("visible").toBool());
        QVERIFY(QFile::exists(fileOf(first)));
        QVERIFY(downloads.getItem("m1", "1"));

        env.click(CourseScreenEnv::child(card(0), "deleteButton"));
        QTRY_VERIFY(deleteDialog()->property("opened").toBool());
        // Deleting removes the first entry and its file, leaves the second's file alone, and moves
        // "Volume" up to card 0. The summary then shows 1 lecture and 1.0 MB.
        env.click(env.item("deleteDialogDeleteButton"));
        QTRY_VERIFY(!downloads.getItem("m1", "1"));
        QVERIFY(!QFile::exists(fileOf(first)));
        QVERIFY(QFile::exists(fileOf(second)));
        QTRY_COMPARE(text("countLine"), QStringLiteral("1 Offline Lectures"));
        QCOMPARE(text("storageLine"), QStringLiteral("Total Storage Used: 1.0 MB"));
        QTRY_COMPARE(CourseScreenEnv::child(card(0), "cardTitle")->property("text").toString(), QStringLiteral("Volume"));
        QTRY_VERIFY(!card(1));
    }

    void openingFindsTheLastMatchingModuleOrBuildsTheLecture()
    {
        // Neither entry's saved title matches the curriculum, and module "gone" is missing from it
        // entirely.
        open({{"m1", "7", "Saved title", "completed", 2'000'000}, {"gone", "9", "Removed lecture", "completed", 2'000'000}});
        // The curriculum is served after the page has loaded its downloads. Lecture 7 appears
        // under both "m1" modules and under "m2".
        env.serveCourse({{"m1", "First m1", {{"7", "Curriculum title A"}}},
                         {"m2", "Other", {{"7", "Elsewhere"}}},
                         {"m1", "Second m1", {{"6", "Another"}, {"7", "Curriculum title B"}}}});
        QSignalSpy pushes(env.navigator(), &Navigator::pushRequested);

        QTRY_VERIFY(card(1));
        env.click(card(0));
        QTRY_COMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("lecture"));
        QVariantMap args = pushes[0][1].toMap();
        // The last module with the matching key wins, and its curriculum title replaces the saved
        // one. The "m2" copy is ignored because its key differs.
        QCOMPARE(args.value("module").value<ModuleItem>().title, QStringLiteral("Second m1"));
        QCOMPARE(args.value("video").value<VideoItem>().title, QStringLiteral("Curriculum title B"));
        QCOMPARE(args.value("offlineOnly").toBool(), false);
        QCOMPARE(args.value("forceStream").toBool(), false);

        env.popBack();
        QTRY_VERIFY(CourseScreenEnv::shown(card(1)));
        env.click(card(1));
        QTRY_COMPARE(pushes.size(), 2);
        args = pushes[1][1].toMap();
        const ModuleItem built = args.value("module").value<ModuleItem>();
        const VideoItem video = args.value("video").value<VideoItem>();
        // With no matching module, one is built from the entry. Its title is the key in upper
        // case, and it holds just this lecture, taking the id, title and 90-second duration from
        // the index.
        QCOMPARE(built.title, QStringLiteral("GONE"));
        QCOMPARE(built.key, QStringLiteral("gone"));
        QCOMPARE(built.videos.size(), 1);
        QCOMPARE(video.id, QStringLiteral("9"));
        QCOMPARE(video.title, QStringLiteral("Removed lecture"));
        QCOMPARE(video.moduleKey, QStringLiteral("gone"));
        QCOMPARE(video.durationSeconds, 90);
    }

    void shortWindowScrollsTheBoxAndSummaryWithTheCards_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("narrow") << QSize(420, 560);
        QTest::newRow("wide") << QSize(1200, 480);
    }
    void shortWindowScrollsTheBoxAndSummaryWithTheCards()
    {
        QFETCH(QSize, size);
        env.resetCase();
        QList<Entry> entries;
        // Eight completed lectures of 1 MB each make the list longer than either window size.
        for (int i = 1; i <= 8; ++i)
            entries.append({"m1", QString::number(i), QStringLiteral("Lecture %1").arg(i), "completed", 1'048'576});
        leaveDownloads(entries);
        env.show(QStringLiteral("DownloadsScreen"), false, size);
        QTRY_VERIFY(card(0));
        QQuickItem *list = env.item("downloadList");
        QQuickItem *box = env.item("enrolmentBox");
        QQuickItem *summary = env.item("summaryCard");
        QVERIFY(CourseScreenEnv::shown(box));
        QVERIFY(summary);
        // The list's own area is taken in scene coordinates, so it can be compared with the
        // summary, box and card rectangles.
        const QRectF listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };

        // The summary's texts sit beside its icon.
        const QRectF icon = sceneRect(env.item("summaryIcon"));
        const QRectF count = sceneRect(env.item("countLine"));
        // The count text must start within 16 px of the icon's right edge and overlap it
        // vertically, in both window shapes.
        QVERIFY2(count.left() - icon.right() <= 16, qPrintable(QStringLiteral("%1 px between the icon and its text")
                                                                  .arg(count.left() - icon.right())));
        QVERIFY(count.top() < icon.bottom() && count.bottom() > icon.top());

        // Scrolled to the end, the box and the summary have gone up with the cards, and the last card
        // shows whole.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(card(7) && card(7)->isVisible());
        // The summary and the enrolment box scroll with the cards, so at the end both lie above
        // the list's visible top. The last card lies wholly inside it.
        QTRY_VERIFY2(sceneRect(summary).bottom() <= listArea.top(),
                     qPrintable(QStringLiteral("the summary stays at %1, the list starts at %2")
                                    .arg(sceneRect(summary).top())
                                    .arg(listArea.top())));
        QVERIFY(sceneRect(box).bottom() <= listArea.top());
        QVERIFY(listArea.contains(sceneRect(card(7))));
    }

    void withoutAccessTheBoxShowsAndLecturesStillOpen()
    {
        // Not enrolled: the enrolment box shows, yet a downloaded lecture still opens.
        open({{"m1", "1", "Chart basics", "completed", 2'000'000}}, false);
        QVERIFY(CourseScreenEnv::shown(env.item("enrolmentBox")));
        QSignalSpy pushes(env.navigator(), &Navigator::pushRequested);
        QTRY_VERIFY(card(0));
        env.click(card(0));
        QTRY_COMPARE(pushes.size(), 1);
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("lecture"));
        env.popBack();

        // The enrol button pushes the course detail page.
        env.click(env.item("enrollButton"));
        QTRY_COMPARE(pushes.size(), 2);
        QCOMPARE(pushes[1][0].toString(), QStringLiteral("courseDetail"));
        env.popBack();

        // A refresh answered with offline access shows the snack message and hides the box.
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, Json{{"success", true}, {"hasOfflineDrmAccess", true}}));
        env.click(env.item("refreshButton"));
        QTRY_COMPARE(env.snackText(), QStringLiteral("Access status refreshed"));
        QTRY_VERIFY(!CourseScreenEnv::shown(env.item("enrolmentBox")));
    }
};

VELCARION_SCREEN_TEST_MAIN(DownloadedLecturesViewTest)
#include "test_downloaded_lectures_view.moc"
