// The Live Stream tab in a real window: the durations under the lecture titles (none for 0 s and for
// exactly 600 s), "Stream" on a downloaded lecture opening the real lecture screen on the stream (the
// platform sees the stream request; the file is not played), and the enrolment banner and dialog for
// a student without access.

#include "course_screen_env.h"

#include "player/media_player.h"
#include "player/video_controller.h"
#include "screens/lecture/video_player_screen_state.h"
#include "services/download_manager.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Module m1's durations, in seconds, sit on both sides of the boundaries the duration test checks.
// The expected labels are: 0 shows none, 59 gives "00:59", 599 gives "09:59", 600 shows none, 601
// gives "10:01", and 3600 gives "60:00", so minutes are not carried into hours. Module m2 adds a
// second card with one lecture.
const QList<ModuleSpec> course = {
    {"m1", "Durations",
     {{"1", "Zero", 0}, {"2", "Fifty-nine", 59}, {"3", "Just under ten", 599}, {"4", "Ten minutes", 600},
      {"5", "Just over ten", 601}, {"6", "An hour", 3600}}},
    {"m2", "Patterns", {{"201", "Engulfing candles", 120}}},
};

} // namespace

class OnlineStreamViewTest : public QObject {
    Q_OBJECT

    CourseScreenEnv env;

    // Waits until the first lecture row exists and is visible, so the lookups by row that follow
    // find their items; realRoutes is passed on to showTab, and only the stream case sets it.
    void open(bool realRoutes = false)
    {
        env.showTab(QStringLiteral("OnlineStreamScreen"), realRoutes);
        QTRY_VERIFY(env.item("lectureRow1") && env.item("lectureRow1")->isVisible());
    }

    QQuickItem *control(int row, const char *name)
    {
        // Rows are numbered from 1, matching the object names "lectureRow1", "lectureRow2" and so
        // on; returns whatever child named name CourseScreenEnv::child finds in that row.
        return CourseScreenEnv::child(env.item(QStringLiteral("lectureRow%1").arg(row)), QString::fromLatin1(name));
    }
    // Looked up among the window's QObject children by object name, not through env.item.
    QObject *dialog() { return env.window->findChild<QObject *>(QStringLiteral("enrolmentDialog")); }

private slots:
    void init()
    {
        // The case is reset before the course is served, so every test starts from the same
        // six-plus-one lecture catalogue.
        env.resetCase();
        env.serveCourse(course);
    }

    void durationsUnderTheTitles()
    {
        // This student has access, which is why the last check expects the enrolment banner to
        // stay hidden.
        env.entitle(true, false);
        open();
        // Indexed by row minus one; an empty string means the row's duration label must be hidden
        // rather than blank.
        const QStringList expected{QString(), "00:59", "09:59", QString(), "10:01", "60:00"};
        for (int i = 0; i < expected.size(); ++i) {
            QQuickItem *label = control(i + 1, "lectureDuration");
            QVERIFY(label);
            QCOMPARE(CourseScreenEnv::shown(label), !expected[i].isEmpty());
            if (!expected[i].isEmpty())
                QCOMPARE(label->property("text").toString(), expected[i]);
        }
        // Counts all six of m1's lectures, including the two whose durations are not shown.
        QCOMPARE(CourseScreenEnv::child(env.item("moduleCard0"), "cardCount")->property("text").toString(),
                 QStringLiteral("6 Lectures"));
        QVERIFY(!CourseScreenEnv::shown(env.item("enrolmentBanner")));
    }

    void streamOnADownloadedLectureStreamsIt()
    {
        // Offline access alone counts as enrolled.
        env.entitle(false, true);
        const VideoItem lecture = env.lecture("m1", "2");
        // The download must finish, within 20 s, before the tab opens, so that lecture 2's row is
        // already in the downloaded state when it is built.
        awaitTask(DownloadManager::instance().startDownload(lecture), 20000);
        QVERIFY(DownloadManager::instance().isDownloaded("m1", "2"));
        open(true);
        // Cleared after opening, so the checks below only see requests caused by the Stream click.
        env.server.clearRequests();

        env.click(control(2, "streamButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!env.server.requestsTo(composedStreamPath).isEmpty(), 20000);
        const HttpServerRequest request = env.server.requestsTo(composedStreamPath).first();
        // The stream request carries the module id, "m1", as its subject.
        QCOMPARE(request.queryValue(QStringLiteral("subject")), QStringLiteral("m1"));
        auto *player = env.window->findChild<VideoPlayerScreenState *>();
        QVERIFY(player);
        // The lecture screen is in forced-stream mode and not in any offline mode, although a
        // local copy exists.
        QVERIFY(player->forceStream());
        QVERIFY(!player->offlineOnly());
        QVERIFY(!player->isOfflineMode());
        QCOMPARE(player->video().id, QStringLiteral("2"));
        // No request for the downloaded file was made after the click.
        QVERIFY(env.server.requestsTo(downloadPathOf("m1", "2")).isEmpty());
    }

    void withoutAccessTheBannerAndTheDialog()
    {
        // No entitlement is granted in this case, so the banner shows and Stream opens the
        // enrolment dialog instead of a lecture.
        open();
        QVERIFY(CourseScreenEnv::shown(env.item("enrolmentBanner")));
        QCOMPARE(env.item("bannerParagraph")->property("text").toString(),
                 QStringLiteral("Watch full HD stock market lectures, price action strategies, and live trading "
                                "masterclass with verified student access."));
        // Created before the click so the push that the Enroll button causes is recorded.
        QSignalSpy pushes(env.navigator(), &Navigator::pushRequested);
        env.click(control(1, "streamButton"));
        QTRY_VERIFY(dialog()->property("opened").toBool());
        QCOMPARE(env.item("enrolmentDialogBody")->property("text").toString(),
                 QStringLiteral("Please enroll in the course to watch the videos. If you have already enrolled on "
                                "the website, tap Refresh Status."));
        env.click(env.item("enrolmentDialogEnrollButton"));
        QTRY_COMPARE(pushes.size(), 1);
        // Enroll pushes the course detail route, once, and closes the dialog.
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("courseDetail"));
        QVERIFY(!dialog()->property("visible").toBool());
    }
};

VELCARION_SCREEN_TEST_MAIN(OnlineStreamViewTest)
#include "test_online_stream_view.moc"
