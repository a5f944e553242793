// The Downloads tab in a real window, driven by clicks and keys: "Download Chapter" over mixed states
// and over a finished module, pause and resume from a row, a search renumbering the cards, the
// enrolment dialog for a student without access, and "Refresh Status" granting access. Transfers are
// real, from the loopback platform; the files must end byte-identical to what it served.

#include "course_screen_env.h"

#include "listmodels/module_card_list_model.h"
#include "services/download_manager.h"

#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Five modules, each lecture sixty seconds long and served as a 300000-byte file. "Foundations"
// has five lectures, enough to mix states in one chapter. "risk" matches "Risk Management"
// together with its lecture "Position sizing and risk", and the Psychology lecture "Risk of ruin";
// it matches nothing else.
const QList<ModuleSpec> course = {
    {"m1", "Foundations",
     {{"101", "Chart basics"}, {"102", "Support levels"}, {"103", "Moving averages"}, {"104", "Volume"},
      {"105", "Trend lines"}}},
    {"m2", "Patterns", {{"201", "Engulfing candles"}, {"202", "Morning star"}}},
    {"m3", "Risk Management", {{"301", "Position sizing and risk"}, {"302", "Stop orders"}}},
    {"m4", "Options", {{"401", "Option greeks"}}},
    {"m5", "Psychology", {{"501", "Risk of ruin"}, {"502", "Discipline"}}},
};

} // namespace

// Each slot opens its own fresh case with open(). The environment and the download manager live
// across slots, which is why cleanup pauses every transfer before the next slot starts.
class CourseDownloadsViewTest : public QObject {
    Q_OBJECT

    CourseScreenEnv env;
    // The process-wide manager, the same instance the screen drives. Downloads started here show
    // up in the rows exactly as clicks would.
    DownloadManager &downloads = DownloadManager::instance();

    // The tab over the course, its visit's reload done, for a student with or without access.
    void open(bool enrolled)
    {
        // Each call resets the whole case first. That drops the window before its root, reserves
        // the course and reloads it, sets access, and waits for the tab's reload and its first
        // card.
        env.openCourseTab(course, QStringLiteral("CourseDownloadsScreen"), enrolled);
    }

    // The shown row of that index (reused delegates wait hidden in the list's pool).
    QQuickItem *row(int index)
    {
        // items() matches by prefix, so "lectureRow1" would also match "lectureRow12". The size
        // check keeps only the exact name, and the visibility check skips pooled delegates that
        // carry the same name.
        for (QQuickItem *item : env.items(QStringLiteral("lectureRow%1").arg(index)))
            if (item->objectName().size() == QStringLiteral("lectureRow%1").arg(index).size() && item->isVisible())
                return item;
        return nullptr;
    }
    // A missing row gives null, because child() returns null for a null parent.
    QQuickItem *control(int rowIndex, const char *name) { return CourseScreenEnv::child(row(rowIndex), QString::fromLatin1(name)); }

    // The card whose title is text (delegates of the list, wherever they are).
    QQuickItem *card(const QString &title)
    {
        // Cards are found by their title property, not their object name, because a search
        // renumbers the cards and reorders their delegates.
        for (QQuickItem *item : env.items(QStringLiteral("moduleCard")))
            if (item->property("cardTitle").toString() == title && item->isVisible())
                return item;
        return nullptr;
    }

    // The dialog is looked up through QObject children rather than the item tree.
    QObject *dialog() { return env.window->findChild<QObject *>(QStringLiteral("enrolmentDialog")); }

    // A lecture the manager has never seen reads as Idle, so "never started" and "idle" look the
    // same to the checks.
    DownloadStatus statusOf(const QString &module, const QString &id)
    {
        const auto item = downloads.getItem(module, id);
        return item ? item->status : DownloadStatus::Idle;
    }

    // Compares the whole kept file with the bytes serveFile wrote under the same key and size. A
    // resume that appended at the wrong offset, or refetched the start, would not match.
    void verifyFile(const QString &module, const QString &id)
    {
        const auto item = downloads.getItem(module, id);
        QVERIFY(item);
        QFile file(item->localEncPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), lectureFileBytes(module + QLatin1Char('_') + id, CourseScreenEnv::fileSize));
    }

private slots:
    // 101 and 102 finish first, and 103 runs slowly so it is still transferring at the click. The
    // snack therefore counts 103, 104 and 105: a running lecture is counted, finished ones are
    // not.
    void chapterOverMixedStatesStartsOnlyWhatIsMissing()
    {
        open(true);
        awaitTask(downloads.startDownload(env.lecture("m1", "101")), 20000);
        awaitTask(downloads.startDownload(env.lecture("m1", "102")), 20000);
        env.serveFile("m1", "103", true);
        Task<void> running = downloads.startDownload(env.lecture("m1", "103"));
        QTRY_COMPARE(statusOf("m1", "103"), DownloadStatus::Downloading);
        // Waiting for 103's single request before clearing the log means every count checked later
        // covers only requests made after the click.
        QTRY_COMPARE(env.server.requestsTo(downloadPathOf("m1", "103")).size(), 1);
        env.server.clearRequests();

        env.click(CourseScreenEnv::child(card("Foundations"), "downloadChapterButton"));
        QCOMPARE(env.snackText(), QStringLiteral("Downloading 3 lectures in \"Foundations\"..."));
        QTRY_VERIFY_WITH_TIMEOUT(statusOf("m1", "103") == DownloadStatus::Completed
                                     && statusOf("m1", "104") == DownloadStatus::Completed
                                     && statusOf("m1", "105") == DownloadStatus::Completed, 30000);
        // The running lecture kept its one transfer; the finished ones were not fetched again.
        QCOMPARE(env.server.requestsTo(downloadPathOf("m1", "103")).size(), 0);
        QCOMPARE(env.server.requestsTo(downloadPathOf("m1", "101")).size(), 0);
        QCOMPARE(env.server.requestsTo(downloadPathOf("m1", "104")).size(), 1);
        QCOMPARE(env.server.requestsTo(downloadPathOf("m1", "105")).size(), 1);
        // 102 also finished before the click. Its file is checked here, even though its request
        // count is not.
        for (const char *id : {"101", "102", "103", "104", "105"})
            verifyFile("m1", QString::fromLatin1(id));
        // The test treats rows 1 to 5 as the five Foundations lectures, each ending with its
        // offline play button.
        for (int r = 1; r <= 5; ++r)
            QTRY_VERIFY(CourseScreenEnv::shown(control(r, "playOfflineButton")));
    }

    // Both Patterns lectures finish before the click, so the chapter finds nothing to start.
    void chapterOfAFinishedModuleStartsNothing()
    {
        open(true);
        awaitTask(downloads.startDownload(env.lecture("m2", "201")), 20000);
        awaitTask(downloads.startDownload(env.lecture("m2", "202")), 20000);
        env.server.clearRequests();
        env.click(CourseScreenEnv::child(card("Patterns"), "downloadChapterButton"));
        QCOMPARE(env.snackText(), QStringLiteral("All lectures in \"Patterns\" are already downloaded!"));
        // The short wait gives any stray transfer time to reach the server before the count is
        // read.
        QTest::qWait(200);
        QCOMPARE(env.server.requestCount(), 0);
    }

    // The slow answer keeps the transfer mid-file long enough to pause it. The resume must then
    // send one ranged request from exactly the paused size.
    void pauseAndResumeFromTheRow()
    {
        open(true);
        env.serveFile("m1", "101", true);
        env.click(control(1, "downloadButton"));
        QCOMPARE(env.snackText(), QStringLiteral("Downloading \"Chart basics\"..."));
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "progressLine")));
        QTRY_VERIFY(control(1, "progressLine")->property("text").toString().startsWith(QLatin1String("Downloading: ")));
        QVERIFY(CourseScreenEnv::shown(control(1, "progressRing")));

        // The manager writes lecture 101 of m1 to this path under the case's documents folder.
        const QString file = env.documentsPath + QStringLiteral("/secure_videos/m1_101.enc");
        // Pausing only after bytes reach disk guarantees a partial file, which the strict bounds
        // below rely on.
        QTRY_VERIFY(QFileInfo(file).size() > 0);
        env.click(control(1, "pauseButton"));
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "resumeButton")));
        QVERIFY(CourseScreenEnv::shown(control(1, "cancelButton")));
        QVERIFY(!CourseScreenEnv::shown(control(1, "progressLine")));
        QTRY_VERIFY(!downloads.isTransferRunning("m1", "101"));
        QCOMPARE(statusOf("m1", "101"), DownloadStatus::Paused);
        const qint64 partial = QFileInfo(file).size();
        QVERIFY(partial > 0 && partial < CourseScreenEnv::fileSize);

        // Replaces the slow answer with a full-speed one for the resume.
        env.serveFile("m1", "101");
        env.server.clearRequests();
        env.click(control(1, "resumeButton"));
        QTRY_VERIFY_WITH_TIMEOUT(statusOf("m1", "101") == DownloadStatus::Completed, 20000);
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "playOfflineButton")));
        verifyFile("m1", "101");
        const auto requests = env.server.requestsTo(downloadPathOf("m1", "101"));
        QCOMPARE(requests.size(), 1);
        // If pausing kept 16384 bytes, the header must read "bytes=16384-", neither restarting at
        // zero nor skipping bytes.
        QCOMPARE(requests.first().headers.value("range"), "bytes=" + QByteArray::number(partial) + "-");
    }

    // A transfer that stalls mid-file: the row's line and bar reach the bytes in the file while the
    // stall lasts; the line shows the speed in brackets while there is one, and no brackets once the
    // stall has taken the speed away.
    void aStalledRowShowsTheBytesWritten()
    {
        open(true);
        const QString served = env.serveFile("m1", "101");
        // Each stall test sets up its answer after serveFile, so it replaces the plain answer that
        // serveFile registers.
        const qint64 sentBytes = 100000; // a third of the file, less than one progress step
        env.server.on("GET", downloadPathOf("m1", "101"), ScriptedAnswer::file(served).withRanges().stallAfterBytes(sentBytes));
        env.click(control(1, "downloadButton"));
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "progressLine")));

        // The speed takes either a whole number or one decimal, in KB/s or MB/s. 100000 of 300000
        // bytes gives 33%.
        const QRegularExpression withSpeed(QStringLiteral("^Downloading: 33% \\(\\d+(\\.\\d)? [KM]B/s\\)$"));
        QTRY_VERIFY_WITH_TIMEOUT(withSpeed.match(control(1, "progressLine")->property("text").toString()).hasMatch(), 10000);
        // The bracketed speed has to go once the manager's stall window passes. The five extra
        // seconds allow for timer slack.
        QTRY_COMPARE_WITH_TIMEOUT(control(1, "progressLine")->property("text").toString(), QStringLiteral("Downloading: 33%"),
                                  DownloadManager::speedStallMs + 5000);
        // The bar shows the exact fraction, 100000 / 300000, not the rounded 33%.
        QCOMPARE(control(1, "progressBar")->property("value").toDouble(), double(sentBytes) / CourseScreenEnv::fileSize);
        QCOMPARE(statusOf("m1", "101"), DownloadStatus::Downloading);
        QTRY_COMPARE(QFileInfo(env.documentsPath + QStringLiteral("/secure_videos/m1_101.enc")).size(), sentBytes);
    }

    // A failed download keeps "Download" and says under its title why it failed and where a new
    // start resumes; the next start resumes from the kept bytes and the line goes.
    void aFailedRowSaysWhyAndWhereItResumes()
    {
        open(true);
        const QString served = env.serveFile("m1", "101");
        // The connection drops halfway, after 150000 of the 300000 bytes, so the kept bytes set
        // where the resume starts.
        env.server.on("GET", downloadPathOf("m1", "101"), ScriptedAnswer::file(served).withRanges().dropAfterBytes(150000));
        env.click(control(1, "downloadButton"));
        QTRY_COMPARE(statusOf("m1", "101"), DownloadStatus::Failed);
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "downloadButton")));
        QTRY_VERIFY(CourseScreenEnv::shown(control(1, "failureLine")));
        const auto item = downloads.getItem("m1", "101");
        QVERIFY(item->downloadedBytes > 0);
        const QString line = control(1, "failureLine")->property("text").toString();
        QVERIFY2(line.startsWith(QLatin1String("Download failed: ")), qPrintable(line));
        // The percentage truncates the item's progress: a progress of 0.5 reads "(resumes from
        // 50%)".
        QVERIFY2(line.endsWith(QStringLiteral(" (resumes from %1%)").arg(int(item->progress * 100))), qPrintable(line));
        // The failure line belongs to its own row only; row 2 never started.
        QVERIFY(!CourseScreenEnv::shown(control(2, "failureLine")));

        // A plain answer replaces the dropping one, so the retry can finish.
        env.serveFile("m1", "101");
        env.server.clearRequests();
        env.click(control(1, "downloadButton"));
        QTRY_VERIFY_WITH_TIMEOUT(statusOf("m1", "101") == DownloadStatus::Completed, 20000);
        QTRY_VERIFY(!CourseScreenEnv::shown(control(1, "failureLine")));
        verifyFile("m1", "101");
        QCOMPARE(env.server.requestsTo(downloadPathOf("m1", "101")).first().headers.value("range"),
                 QByteArray("bytes=150000-"));
    }

    // Typing goes through real key events, so the field must hold the focus; the click gives it
    // that.
    void searchRenumbersTheCards()
    {
        open(true);
        QQuickItem *field = env.item("searchField");
        env.click(field);
        QString typed;
        // Each keystroke waits until the provider's query shows it before the next key is typed.
        for (char c : {'r', 'i', 's', 'k'}) {
            env.type(field, c);
            typed += QLatin1Char(c);
            QTRY_COMPARE(env.app->curriculumProvider()->searchQuery(), typed);
        }
        QCOMPARE(env.app->curriculumProvider()->searchQuery(), QStringLiteral("risk"));
        // The card model is read from the screen's state object rather than from the delegates.
        auto *cards = env.state()->property("cards").value<ModuleCardListModel *>();
        QTRY_COMPARE(cards->cardCount(), 2);
        // "Risk Management" (third) and "Psychology" (fifth), numbered 1 and 2, the first expanded.
        QTRY_VERIFY(card("Risk Management") && card("Psychology"));
        QCOMPARE(card("Risk Management")->property("cardNumber").toInt(), 1);
        QCOMPARE(card("Psychology")->property("cardNumber").toInt(), 2);
        QCOMPARE(CourseScreenEnv::child(card("Risk Management"), "cardCount")->property("text").toString(),
                 QStringLiteral("1 Videos"));
        QVERIFY(card("Risk Management")->property("expanded").toBool());
        QVERIFY(!card("Psychology")->property("expanded").toBool());
        // The model holds three rows, though only two cards are counted.
        QCOMPARE(cards->rowCount(), 3);
        QTRY_VERIFY(control(1, "lectureTitle"));
        QTRY_COMPARE(control(1, "lectureTitle")->property("text").toString(), QStringLiteral("Position sizing and risk"));

        // Its chapter starts only the matching lecture.
        env.server.clearRequests();
        env.click(CourseScreenEnv::child(card("Risk Management"), "downloadChapterButton"));
        // The chapter counts only the lectures that match the search, so 302 never gets a download
        // item.
        QCOMPARE(env.snackText(), QStringLiteral("Downloading 1 lectures in \"Risk Management\"..."));
        QTRY_VERIFY_WITH_TIMEOUT(statusOf("m3", "301") == DownloadStatus::Completed, 20000);
        QVERIFY(!downloads.getItem("m3", "302"));

        // Erasing the text brings every card back.
        field = env.item("searchField");
        env.click(field);
        // End puts the cursor after "risk", so four backspaces erase the whole query.
        env.type(field, Qt::Key_End);
        for (int i = 0; i < 4; ++i)
            env.type(field, Qt::Key_Backspace);
        QTRY_COMPARE(cards->cardCount(), 5);
        // Clearing the search gives Foundations its first number back.
        QTRY_VERIFY(card("Foundations") && card("Foundations")->property("cardNumber").toInt() == 1);
    }

    // Without access, a row's download and a chapter both open the dialog instead of starting
    // anything. The request count and the empty item list confirm that neither reached the
    // manager.
    void withoutAccessNewDownloadsAskForEnrolment()
    {
        open(false);
        QVERIFY(CourseScreenEnv::shown(env.item("enrolmentBanner")));
        env.server.clearRequests();
        env.click(control(1, "downloadButton"));
        QTRY_VERIFY(dialog()->property("opened").toBool());
        QCOMPARE(env.item("enrolmentDialogBody")->property("text").toString(),
                 QStringLiteral("Please enroll in the course to watch & download videos. If you have already "
                                "enrolled on the website, tap Refresh Status."));
        env.click(env.item("enrolmentDialogCloseButton"));
        // The dialog counts as closed once it is no longer visible; its "opened" property is not
        // checked here.
        QTRY_VERIFY(!dialog()->property("visible").toBool());

        env.click(CourseScreenEnv::child(card("Foundations"), "downloadChapterButton"));
        QTRY_VERIFY(dialog()->property("opened").toBool());
        env.click(env.item("enrolmentDialogCloseButton"));
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        QTest::qWait(200);
        QCOMPARE(env.server.requestCount(), 0);
        QVERIFY(downloads.items().isEmpty());
    }

    // The granting entitlement answer is only registered after the dialog opens, so until then the
    // tab keeps seeing no access.
    void refreshStatusGrantingAccessRemovesTheBanner()
    {
        open(false);
        env.click(control(1, "downloadButton"));
        QTRY_VERIFY(dialog()->property("opened").toBool());
        env.server.on("GET", entitlementsPath,
                      ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", true}}));
        // Refresh Status closes the dialog, reports through the snack bar and hides the banner.
        env.click(env.item("enrolmentDialogRefreshButton"));
        QTRY_VERIFY(!dialog()->property("visible").toBool());
        QTRY_COMPARE(env.snackText(), QStringLiteral("Access status refreshed"));
        QTRY_VERIFY(!CourseScreenEnv::shown(env.item("enrolmentBanner")));
        // Downloads now start without the dialog.
        env.click(control(1, "downloadButton"));
        // The file has been served since serveCourse, so the first download after the refresh runs
        // to completion.
        QTRY_VERIFY_WITH_TIMEOUT(statusOf("m1", "101") == DownloadStatus::Completed, 20000);
        QVERIFY(!dialog()->property("opened").toBool());
    }

    // Runs after every slot, so a slow or stalled transfer never writes into the next case's fresh
    // root.
    void cleanup()
    {
        // No transfer may outlive its case.
        for (const DownloadItem &item : downloads.items())
            if (downloads.isTransferRunning(item.subject, item.videoId))
                downloads.pauseDownload(item.subject, item.videoId);
        // The lambda is called inside the macro's expression, so each retry reads the manager's
        // items fresh.
        QTRY_VERIFY([this] {
            const QList<DownloadItem> items = downloads.items();
            return std::none_of(items.cbegin(), items.cend(), [this](const DownloadItem &item) {
                return downloads.isTransferRunning(item.subject, item.videoId);
            });
        }());
    }
};

VELCARION_SCREEN_TEST_MAIN(CourseDownloadsViewTest)
#include "test_course_downloads_view.moc"
