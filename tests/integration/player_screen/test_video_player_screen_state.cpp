// The lecture screen's state against real libmpv: downloaded lectures played from their files,
// online lectures streamed from the loopback platform (its requests recorded), the real session,
// curriculum and download holders, progress uploads counted at the platform.

#include "screen_env.h"

#include "listmodels/completed_downloads_model.h"
#include "listmodels/download_list_model.h"
#include "listmodels/lecture_download_state.h"
#include "platform/preferences_store.h"
#include "player/media_player.h"
#include "player/mpv_library.h"
#include "player/video_controller.h"
#include "providers/curriculum_provider.h"
#include "screens/lecture/video_player_screen_state.h"
#include "services/secure_storage_service.h"
#include "engine/process_exit.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QQuickItem>
#include <QSignalSpy>

#include <mpv/client.h>

#include <cmath>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// The module key every lecture built here belongs to; the uploaded progress entries and the
// last-played record are checked against it as "m1".
const QString subject = QStringLiteral("m1");

// Builds a lecture whose id also names its file and download path, so "v1" gives "v1.mp4" and
// "/files/v1.mp4"; with no stream URL given, the screen must compose one. Playing cases compare
// durations measured from the played file, not the 600 passed here.
VideoItem lecture(const QString &id, const QString &streamUrl = {})
{
    return VideoItem(id, QStringLiteral("Lecture ") + id, id + QStringLiteral(".mp4"), 600,
                     QStringLiteral("/files/") + id + QStringLiteral(".mp4"), streamUrl, subject);
}

// The module matching `subject`; its title is what the last-played record is expected to store
// under last_played_module_title.
ModuleItem module() { return ModuleItem(subject, QStringLiteral("Price Action"), 3, {}); }

// Lets queued work run for a while (for work nobody awaits).
void settle(int ms)
{
    // The deadline runs in full even when nothing is queued, so a case can wait to show that
    // something did not happen.
    QDeadlineTimer deadline(ms);
    // Events are processed in slices of at most 10 ms, so the loop checks the deadline often.
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The screen as its view makes it: the opener's fields and the root's holders.
std::unique_ptr<VideoPlayerScreenState> openScreen(VelcarionApp *app, const VideoItem &video, bool offlineOnly = false,
                                                   bool forceStream = false)
{
    // Every property is set before initState, as the view sets them; the holders come from the one
    // application object, so all cases share its session, curriculum and downloads.
    auto state = std::make_unique<VideoPlayerScreenState>();
    state->setVideo(video);
    state->setModule(module());
    state->setOfflineOnly(offlineOnly);
    state->setForceStream(forceStream);
    state->setAuthProvider(app->authProvider());
    state->setCurriculumProvider(app->curriculumProvider());
    state->setDownloadManager(app->downloadManager());
    state->setNotesQaProvider(app->notesQaProvider());
    state->setNavigator(app->navigator());
    // initState starts the loading sequence last, once every input is in place; callers see
    // isLoading() true as soon as this returns.
    state->initState();
    return state;
}

} // namespace

// Each case builds a screen state over the real player and checks loading, access, playback and
// progress uploads against the loopback platform held by the shared environment.
class VideoPlayerScreenStateTest : public QObject {
    Q_OBJECT

public:
    // The state a lecture's download is seeded with before the open: none, a completed one, or a
    // failed one. Q_ENUM lets it serve as a QTest data column.
    enum class Download { None, Completed, Failed };
    Q_ENUM(Download)

private:
    // Created once in initTestCase, reset before each case by init, and deleted in
    // cleanupTestCase.
    ScreenEnv *env = nullptr;
    QString m_short;     // 12.4 s with sound, 160x120
    QString m_long;      // 140 s, silent, 64x48
    QString m_duration;  // 612.4 s, silent, 64x48
    QString m_brief;     // 2.6 s with sound, 480x360 (over the 100 KiB a download must reach)

    // The file is served with byte ranges so the player can read and seek within the stream as it
    // would from the platform.
    void streamFrom(const QString &path, const QString &file)
    {
        env->server.on("GET", path, ScriptedAnswer::file(file).withRanges());
    }

private slots:
    // The lecture files are made once in the environment's temporary folder and only read by the
    // cases.
    void initTestCase()
    {
        env = new ScreenEnv();
        // Without a valid folder no lecture file can be made, so the case run stops here.
        QVERIFY(env->dir.isValid());
        const QString dir = env->dir.path();
        m_short = makeLecture(dir, QStringLiteral("short.mp4"), 12.4, QStringLiteral("testsrc2=size=160x120"), 25, true);
        m_long = makeLecture(dir, QStringLiteral("long.mp4"), 140, QStringLiteral("testsrc2=size=64x48"), 5, false);
        m_duration =
            makeLecture(dir, QStringLiteral("duration.mp4"), 612.4, QStringLiteral("color=c=gray:size=64x48"), 5, false);
        m_brief = makeLecture(dir, QStringLiteral("brief.mp4"), 2.6, QStringLiteral("testsrc2=size=480x360"), 25, true);
    }

    void cleanupTestCase()
    {
        // The application goes before the environment that holds it, so its holders are released
        // while their surroundings still exist.
        env->app.reset();
        delete env;
    }

    void init()
    {
        // Each case starts from a ten-second progress period, so no periodic save falls within an
        // ordinary case unless the case shortens it.
        VideoPlayerScreenState::setProgressPeriodForTesting(10000);
        env->reset();
    }

    void cleanup()
    {
        // Puts the period back for cases that shortened it, so the next case starts from ten
        // seconds even if this one failed early.
        VideoPlayerScreenState::setProgressPeriodForTesting(10000);
        // The case's screen is gone; its player releases the video output on the render side.
        settle(500);
    }

    void streamAddressRules_data()
    {
        QTest::addColumn<QString>("streamUrl");
        QTest::addColumn<QString>("moduleKey");
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("address"); // "{base}" stands for platformBaseUrl
        // An empty stream URL makes the screen compose the address from the module key and the
        // video id under the platform base.
        QTest::newRow("empty: composed under the platform")
            << "" << "m1" << "v7" << "{base}/api/video/stream?subject=m1&videoId=v7";
        // The key and id go in raw: "Module 1" keeps its space and "a&b" its ampersand, so the
        // composed query is not encoded.
        QTest::newRow("composed without percent-encoding")
            << "" << "Module 1" << "a&b" << "{base}/api/video/stream?subject=Module 1&videoId=a&b";
        // A relative path is joined to the platform base unchanged.
        QTest::newRow("a path gets the platform in front") << "/media/v7.mp4" << "m1" << "v7" << "{base}/media/v7.mp4";
        // Absolute http and https addresses, query included, are used as they are.
        QTest::newRow("an http address stays") << "http://cdn.example/v7.mp4" << "m1" << "v7"
                                               << "http://cdn.example/v7.mp4";
        QTest::newRow("an https address stays") << "https://cdn.example/v7.mp4?t=1" << "m1" << "v7"
                                                << "https://cdn.example/v7.mp4?t=1";
    }
    void streamAddressRules()
    {
        QFETCH(QString, streamUrl);
        QFETCH(QString, moduleKey);
        QFETCH(QString, videoId);
        QFETCH(QString, address);
        // The download path is empty here; only the stream URL, the module key and the id feed
        // streamAddress.
        const VideoItem video(videoId, QStringLiteral("T"), QStringLiteral("f.mp4"), 60, QString(), streamUrl, moduleKey);
        // streamAddress is static and needs no open screen; the loopback server's base is put into
        // the expected address in place of "{base}".
        QCOMPARE(VideoPlayerScreenState::streamAddress(video), address.replace(QStringLiteral("{base}"), env->server.base()));
    }

    // Who may watch, and whether the lecture plays from its file or from the stream.
    void accessAndMode_data()
    {
        // The first two columns describe how the screen is opened, the next four what the program
        // knows before the open, and the last what must come of it.
        QTest::addColumn<bool>("offlineOnly");
        QTest::addColumn<bool>("forceStream");
        QTest::addColumn<Download>("download");
        QTest::addColumn<bool>("entitled"); // an entitlements answer was read
        QTest::addColumn<bool>("courseAccess");
        QTest::addColumn<bool>("offlineAccess");
        QTest::addColumn<QString>("outcome"); // file, stream, locked, notDownloaded

        // Offline only with no download gives the not-downloaded error even when every entitlement
        // is granted.
        QTest::newRow("offline only without a download")
            << true << false << Download::None << true << true << true << "notDownloaded";
        // A failed download counts as no download for offline playback.
        QTest::newRow("offline only with a failed download")
            << true << false << Download::Failed << true << true << true << "notDownloaded";
        // A completed download plays from its file with no entitlements answer read at all.
        QTest::newRow("offline only with a download, no entitlements")
            << true << false << Download::Completed << false << false << false << "file";
        // Forcing the stream wins over a completed download.
        QTest::newRow("force stream with a download")
            << false << true << Download::Completed << true << true << false << "stream";
        QTest::newRow("downloaded without entitlements")
            << false << false << Download::Completed << false << false << false << "file";
        // Offline access alone is enough to stream.
        QTest::newRow("offline access only streams")
            << false << false << Download::None << true << false << true << "stream";
        QTest::newRow("course access streams") << false << false << Download::None << true << true << false << "stream";
        // With no entitlements answer and no download, the lecture is locked rather than in error.
        QTest::newRow("no entitlements: locked") << false << false << Download::None << false << false << false << "locked";
        QTest::newRow("entitlements without access: locked")
            << false << false << Download::None << true << false << false << "locked";
        // A download gives access by itself, so a forced stream still plays without any
        // entitlements answer.
        QTest::newRow("force stream, downloaded, no entitlements: access by the download")
            << false << true << Download::Completed << false << false << false << "stream";
    }
    void accessAndMode()
    {
        QFETCH(bool, offlineOnly);
        QFETCH(bool, forceStream);
        QFETCH(Download, download);
        QFETCH(bool, entitled);
        QFETCH(bool, courseAccess);
        QFETCH(bool, offlineAccess);
        QFETCH(QString, outcome);

        const VideoItem video = lecture(QStringLiteral("v1"));
        // Seeds the download for the completed and failed rows; the third argument marks the
        // failed one.
        if (download != Download::None)
            env->download(video, m_short, download == Download::Failed);
        // Rows without entitlements read no entitlements answer at all.
        if (entitled)
            env->entitle(courseAccess, offlineAccess);
        // A stored token, so any stream request the row makes carries one.
        awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("tok-1")));
        // Registered in every row; the final checks use it to count whether the screen asked for
        // the stream.
        streamFrom(composedStreamPath, m_short);
        // Only requests made after the open are counted.
        env->server.clearRequests();

        auto state = openScreen(env->app.get(), video, offlineOnly, forceStream);
        // The loading flag is already set when openScreen returns.
        QVERIFY(state->isLoading());
        // Fifteen seconds bound the whole sequence: access, the download check and the player's
        // open.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);

        if (outcome == QLatin1String("notDownloaded")) {
            // The exact two-line text, so any change of wording shows here.
            QCOMPARE(state->errorMessageText(), QStringLiteral("This video is not downloaded yet.\n"
                                                               "Please download it from the Offline Downloads tab to play offline."));
            // A missing download is an error, not a lock.
            QVERIFY(!state->isLocked());
        } else if (outcome == QLatin1String("locked")) {
            QVERIFY(state->isLocked());
            // A locked screen shows no error message.
            QVERIFY(!state->hasError());
        } else {
            QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
            QVERIFY(!state->isLocked());
            // Offline mode is on exactly when the lecture plays from its file.
            QCOMPARE(state->isOfflineMode(), outcome == QLatin1String("file"));
            // A position past 0.3 s shows that playback really advances, not just that the open
            // returned.
            QTRY_VERIFY_WITH_TIMEOUT(state->position() > 0.3, 15000);
            // The duration comes from the played file, 12.4 s within 0.2 s.
            QTRY_VERIFY(std::abs(state->duration() - 12.4) < 0.2);
            QVERIFY(state->isPlaying());
            // Listeners are attached once playback is running.
            QVERIFY(state->hasListeners());
        }
        // Streamed rows must have asked for the stream at least once.
        const int streamRequests = int(env->server.requestsTo(composedStreamPath).size());
        if (outcome == QLatin1String("stream")) {
            QVERIFY(streamRequests > 0);
        } else {
            // The 300 ms wait gives a late stream request time to arrive before its absence is
            // checked.
            settle(300);
            QCOMPARE(env->server.requestsTo(composedStreamPath).size(), 0);
        }
        // The downloaded file is read from disk, never fetched again.
        QCOMPARE(env->server.requestsTo(video.downloadUrl).size(), 0);
        // A failed or locked open leaves no listeners and no offline mode.
        if (outcome == QLatin1String("notDownloaded") || outcome == QLatin1String("locked")) {
            QVERIFY(!state->hasListeners());
            QVERIFY(!state->isOfflineMode());
        }
    }

    // Retry runs the whole sequence again: downloaded meanwhile, the lecture now plays offline.
    void retryAfterTheDownload()
    {
        const VideoItem video = lecture(QStringLiteral("v2"));
        // Offline only with no download fails with an error.
        auto state = openScreen(env->app.get(), video, true, false);
        QTRY_VERIFY(state->hasError());
        // The download appears only after the failure, so just a rerun of the whole sequence can
        // find it.
        env->download(video, m_short);
        // retry clears the error and sets the loading flag before it returns, as the next two
        // checks show.
        state->retry();
        QVERIFY(state->isLoading());
        QVERIFY(!state->hasError());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        QVERIFY(state->isOfflineMode());
        QTRY_VERIFY_WITH_TIMEOUT(state->position() > 0.3, 15000);
    }

    // A downloaded file deleted behind the program's back: the open forgets the download (lists and
    // totals drop it), says so plainly, and offers no Retry that could not work; the lecture can be
    // downloaded again.
    void aDownloadedFileDeletedBehindOurBackIsForgotten_data()
    {
        QTest::addColumn<bool>("offlineOnly");
        QTest::addColumn<bool>("canRetry"); // a retry that streams can work
        QTest::newRow("offline only") << true << false;
        QTest::newRow("from the curriculum") << false << true;
    }
    void aDownloadedFileDeletedBehindOurBackIsForgotten()
    {
        QFETCH(bool, offlineOnly);
        QFETCH(bool, canRetry);
        const VideoItem video = lecture(QStringLiteral("v9"));
        // Full entitlements, so the row opened from the curriculum could stream on a retry.
        env->entitle(true, true);
        // The brief lecture is used because a download has to reach 100 KiB.
        env->download(video, m_brief);
        DownloadManager &downloads = DownloadManager::instance();
        // The lists are built over the manager so the case can see them drop the forgotten
        // download.
        DownloadListModel downloadList(downloads);
        CompletedDownloadsModel completed(&downloadList);
        // The encrypted file's path is kept to remove it and later compare the new download
        // written there.
        const QString path = downloads.getItem(video.moduleKey, video.id)->localEncPath;
        QCOMPARE(completed.rowCount(), 1);
        QVERIFY(downloads.totalDownloadedSizeBytes() > 0);
        // The file vanishes without the manager being told.
        QVERIFY(QFile::remove(path));

        auto state = openScreen(env->app.get(), video, offlineOnly, false);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        // The same constant text in both rows.
        QCOMPARE(state->errorMessageText(), VideoPlayerScreenState::downloadGoneText);
        // Offline only, a retry would need the missing file again, so none is offered; from the
        // curriculum a retry can stream.
        QCOMPARE(state->canRetry(), canRetry);
        // The open removed the item from the manager; the lists, the total size and the screen's
        // own download state follow.
        QVERIFY(!downloads.getItem(video.moduleKey, video.id));
        QCOMPARE(downloadList.rowCount(), 0);
        QCOMPARE(completed.rowCount(), 0);
        QCOMPARE(downloads.totalDownloadedSizeBytes(), qint64(0));
        QCOMPARE(state->downloadStatus(), DownloadStatus::Idle);
        QVERIFY(!state->downloadState()->item().isValid());

        // The lecture can be downloaded again after being forgotten.
        env->download(video, m_brief);
        // The new download lands at the old path and its content equals the source file byte for
        // byte.
        QFile saved(path), original(m_brief);
        QVERIFY(saved.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll() == original.readAll());
    }

    // Running the sequence again on an open screen reopens the lecture with one set of listeners.
    void aSecondRunKeepsOneTimer()
    {
        // Course access only, so the lecture streams.
        env->entitle(true, false);
        streamFrom(composedStreamPath, m_short);
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v11")));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        // The first run is well under way before the second starts.
        QTRY_VERIFY_WITH_TIMEOUT(state->position() > 0.5, 15000);
        // Requests are cleared so the check after the retry sees the second open's own stream
        // request.
        env->server.clearRequests();
        state->retry();
        QVERIFY(state->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        // The second run fetched the stream again.
        QVERIFY(env->server.waitForRequests(1));
        // Exactly one timer is a direct child: the second run replaced the first run's timer
        // instead of adding one.
        QCOMPARE(state->findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(state->isPlaying() && state->position() > 0.5, 15000);
    }

    // Every request of the stream carries "Authorization: Bearer <token>", or no such header at all.
    void theStreamCarriesTheBearerToken_data()
    {
        QTest::addColumn<QString>("streamUrl"); // "{base}" stands for the server
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("token"); // "" : no "auth_token" entry
        // The composed address; the request target includes the query with the module key and
        // video id.
        QTest::newRow("composed, with token")
            << "" << composedStreamPath << "/api/video/stream?subject=m1&videoId=v3" << "eyJ.tok.sig";
        // No "auth_token" entry is written, so no Authorization header may appear.
        QTest::newRow("composed, without token")
            << "" << composedStreamPath << "/api/video/stream?subject=m1&videoId=v3" << "";
        // A relative path under the platform still carries the token.
        QTest::newRow("a path under the platform, with token")
            << "/media/v3.mp4" << "/media/v3.mp4" << "/media/v3.mp4" << "tok-2";
        // An absolute address pointing at the loopback server: the route matches on the path,
        // while the target keeps the query.
        QTest::newRow("an http address, with token")
            << "{base}/cdn/v3.mp4?sig=1" << "/cdn/v3.mp4" << "/cdn/v3.mp4?sig=1" << "tok-3";
    }
    void theStreamCarriesTheBearerToken()
    {
        QFETCH(QString, streamUrl);
        QFETCH(QString, path);
        QFETCH(QString, target);
        QFETCH(QString, token);
        env->entitle(true, false);
        // The entry is written only for rows that name a token.
        if (!token.isEmpty())
            awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), token));
        streamFrom(path, m_short);
        env->server.clearRequests();

        // For the http row, "{base}" becomes the loopback server so its requests are recorded.
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v3"), streamUrl.replace(QStringLiteral("{base}"), env->server.base())));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        QVERIFY(!state->isOfflineMode());
        QTRY_VERIFY_WITH_TIMEOUT(state->position() > 0.5, 15000);

        // Range requests count too: each of them must carry the header or none may.
        const auto requests = env->server.requestsTo(path);
        QVERIFY(!requests.isEmpty());
        for (const auto &request : requests) {
            QCOMPARE(QString::fromUtf8(request.target), target);
            // Header names are looked up in lower case.
            QCOMPARE(request.headers.contains("authorization"), !token.isEmpty());
            if (!token.isEmpty())
                QCOMPARE(QString::fromUtf8(request.headers.value("authorization")), QStringLiteral("Bearer ") + token);
        }
    }

    // The six properties, set before the open in both modes, and the record of the last lecture.
    void propertiesAndLastPlayed_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("streamed") << false;
        QTest::newRow("from the file") << true;
    }
    void propertiesAndLastPlayed()
    {
        QFETCH(bool, downloaded);
        const VideoItem video = lecture(QStringLiteral("v4"));
        // A download for the file row; course access for the streamed row.
        if (downloaded)
            env->download(video, m_short);
        else
            env->entitle(true, false);
        // Registered in both rows; the file row does not fetch from it.
        streamFrom(composedStreamPath, m_short);

        auto state = openScreen(env->app.get(), video);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        QCOMPARE(state->isOfflineMode(), downloaded);
        // The options are read back from mpv as strings after the open, so they show what the
        // player really uses, in both modes.
        MediaPlayer *player = state->player();
        QCOMPARE(mpvString(player, "volume-max").toDouble(), 200.0);
        QCOMPARE(mpvString(player, "audio-channels"), QStringLiteral("stereo"));
        // An empty filter list: no audio filter is set.
        QCOMPARE(mpvString(player, "af"), QString());
        QCOMPARE(mpvString(player, "demuxer-readahead-secs").toDouble(), 10.0);
        QCOMPARE(mpvString(player, "force-seekable"), QStringLiteral("yes"));
        QCOMPARE(mpvString(player, "hr-seek"), QStringLiteral("yes"));
        QCOMPARE(mpvString(player, "tls-verify"), QStringLiteral("yes"));

        // Only keys with the prefix are read, and exactly these four must be there, with no other
        // entry under the prefix.
        const QMap<QString, QString> entries = awaitTask(PreferencesStore::getAll(QStringLiteral("last_played_")));
        const QMap<QString, QString> expected{{QStringLiteral("last_played_module_key"), subject},
                                              {QStringLiteral("last_played_video_id"), video.id},
                                              {QStringLiteral("last_played_video_title"), video.title},
                                              {QStringLiteral("last_played_module_title"), module().title}};
        QCOMPARE(entries, expected);
    }

    // Saved progress above 5 s resumes at its whole second; at or below, the lecture starts at 0.
    void resumeRule_data()
    {
        QTest::addColumn<double>("saved"); // negative: nothing saved
        QTest::addColumn<double>("expected");
        // With nothing saved the lecture starts at 0.
        QTest::newRow("nothing saved") << -1.0 << 0.0;
        // Exactly 5 s is not above 5 s, so playback starts at 0.
        QTest::newRow("5.0: from the beginning") << 5.0 << 0.0;
        // 5.9 s resumes at its whole second, 5 s.
        QTest::newRow("5.9: at 5 s") << 5.9 << 5.0;
        // 125.7 s resumes at 125 s; the long lecture of 140 s holds that point.
        QTest::newRow("125.7: at 125 s") << 125.7 << 125.0;
    }
    void resumeRule()
    {
        QFETCH(double, saved);
        QFETCH(double, expected);
        const VideoItem video = lecture(QStringLiteral("v5"));
        env->entitle(true, false);
        // The saved progress comes with 140 s as its duration, the long lecture's length.
        if (saved >= 0)
            awaitTask(env->app->curriculumProvider()->updateWatchProgress(subject, video.id, saved, 140));
        // getProgress gives back what was saved, or 0 when nothing was; qMax turns the -1 of the
        // first row into that 0.
        QCOMPARE(env->app->curriculumProvider()->getProgress(subject, video.id), qMax(saved, 0.0));
        streamFrom(composedStreamPath, m_long);

        auto state = openScreen(env->app.get(), video);
        // The spy is attached right after the open, before any position is reported, so the jump's
        // first landing is recorded.
        QSignalSpy positions(state->player(), &MediaPlayer::positionChanged);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        // Collects every reported position in the order it was emitted.
        const auto reported = [&positions] {
            QList<double> list;
            for (const auto &event : positions)
                list << event.first().toDouble();
            return list;
        };
        if (expected == 0) {
            // Past 1.5 s with every reported position below 3 s: playback ran from the start with
            // no jump.
            QTRY_VERIFY_WITH_TIMEOUT(state->position() > 1.5, 15000);
            for (double at : reported())
                QVERIFY2(at < 3.0, qPrintable(QString::number(at)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(state->position() >= expected, 15000);
            // A jump, not played through; landing on the whole second, not the saved fraction.
            const QList<double> list = reported();
            // Positions below 1 s come before the seek; any other position short of the target
            // would mean it played through instead of jumping.
            for (double at : list)
                QVERIFY2(at < 1.0 || at >= expected - 0.05, qPrintable(QString::number(at)));
            // The earliest position at or past the target; for 5.9 s saved it must fall in [4.95,
            // 5.5), so a landing at 5.9 fails.
            double first = 1e9;
            for (double at : list)
                if (at >= expected - 0.05)
                    first = qMin(first, at);
            QVERIFY2(first < expected + 0.5, qPrintable(QString::number(first)));
        }
    }

    // Zero durations are ignored: 612.4 s, then 0 from a new open, leaves 612.4 s. The end of the
    // lecture keeps its duration.
    void durationKeepsTheLastPositiveValue()
    {
        env->entitle(true, false);
        streamFrom(composedStreamPath, m_duration);
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v6")));
        // Every duration the player reports from here on is kept, zeros included.
        QSignalSpy durations(state->player(), &MediaPlayer::durationChanged);
        // Nothing is loaded yet, so the duration is 0.
        QCOMPARE(state->duration(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        // 612.4 s to within 0.01 s.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(state->duration() - 612.4) < 0.01, 15000);

        // To the end: the duration stays.
        awaitTask(state->player()->seek(611));
        // At the end playing stops with the position past 612 s; the longer timeout covers the
        // seek.
        QTRY_VERIFY_WITH_TIMEOUT(!state->isPlaying() && state->position() > 612, 20000);
        // The player itself still reports the full duration at the end.
        QVERIFY(std::abs(state->player()->duration() - 612.4) < 0.01);

        // A new open reports the duration as unknown (0) until it has loaded the file.
        Task<void> reopening = state->player()->open(m_duration);
        QTRY_VERIFY(reopening.isDone());
        QList<double> events;
        for (const auto &event : durations)
            events << event.first().toDouble();
        // Finds the reported event equal to the duration the state keeps; the message gives the
        // number of events if none matches.
        const qsizetype positive = events.indexOf(state->duration());
        QVERIFY2(positive >= 0, qPrintable(QStringLiteral("%1").arg(events.size())));
        // A zero came after that positive value, yet the state's duration stays 612.4 s: the zero
        // was ignored.
        QVERIFY(events.indexOf(0.0, positive) > positive);
        QVERIFY(std::abs(state->duration() - 612.4) < 0.01);
    }

    // A lecture watched to its end keeps its progress: the position stays at the end, playing stops,
    // no tick saves after the end and the save on leaving records the end, not 0.
    void aLectureWatchedToItsEndKeepsItsProgress_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("streamed") << false;
        QTest::newRow("from the file") << true;
    }
    void aLectureWatchedToItsEndKeepsItsProgress()
    {
        QFETCH(bool, downloaded);
        // A 200 ms period fits several ticks within the 2.6 s lecture.
        const int period = 200;
        VideoPlayerScreenState::setProgressPeriodForTesting(period);
        const VideoItem video = lecture(QStringLiteral("v12"));
        // The brief lecture in both rows, downloaded for the file row and streamed with course
        // access otherwise.
        if (downloaded)
            env->download(video, m_brief);
        else
            env->entitle(true, false);
        streamFrom(composedStreamPath, m_brief);

        auto state = openScreen(env->app.get(), video);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        // Playback must first be seen running, so the stop that follows is the end of the lecture
        // and not a state before the start.
        QTRY_VERIFY_WITH_TIMEOUT(state->isPlaying() && state->position() > 0.5, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isPlaying(), 15000);
        // The position stays at the end, at least 2.5 s of 2.6 s, instead of going back to 0.
        QVERIFY2(state->position() >= 2.5, qPrintable(QString::number(state->position())));
        QVERIFY(!state->player()->playing());
        QVERIFY(std::abs(state->duration() - 2.6) < 0.1);

        settle(2 * period); // a tick just before the end may still be on its way
        // Counted after a wait of two periods; four periods more without a new upload show that
        // ticks stopped with playback.
        const int atTheEnd = env->syncCount();
        settle(4 * period);
        QCOMPARE(env->syncCount(), atTheEnd);
        QVERIFY(state->position() >= 2.5);

        // Leaving makes exactly one more upload.
        state->dispose();
        QTRY_COMPARE(env->syncCount(), atTheEnd + 1);
        const Json leaving = env->syncedEntries().last();
        // The 2.6 s end is stored as whole seconds: 2 for both the current time and the duration,
        // and 2 in the curriculum's own record.
        QCOMPARE(leaving.at("currentTime").get<double>(), 2.0);
        QCOMPARE(leaving.at("duration").get<double>(), 2.0);
        QCOMPARE(env->app->curriculumProvider()->getProgress(subject, video.id), 2.0);
    }

    // The sequence opens the lecture only after the window has presented the frame under way when
    // it got there: the screen's window draws one before the player is set up.
    void theOpenWaitsForTheEndOfTheFrame()
    {
        env->entitle(true, false);
        streamFrom(composedStreamPath, m_short);
        // The documents folder answer is held, so the sequence waits at that step until the case
        // answers it.
        env->holdDocuments = true;
        QQuickWindow window;
        window.resize(160, 120);
        window.show();
        // The window must be exposed before frames can be presented.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int framesShown = 0;
        // Counts presented frames on the test thread.
        connect(&window, &QQuickWindow::frameSwapped, this, [&framesShown] { ++framesShown; });
        // Asks for a frame and waits until one is presented, so the window is known to draw.
        window.update();
        QTRY_VERIFY(framesShown > 0);

        // A child of the window's content item, so the state belongs to this window; it is deleted
        // by hand at the end.
        auto *state = new VideoPlayerScreenState(window.contentItem());
        state->setVideo(lecture(QStringLiteral("v14")));
        state->setModule(module());
        state->setAuthProvider(env->app->authProvider());
        state->setCurriculumProvider(env->app->curriculumProvider());
        state->setDownloadManager(env->app->downloadManager());
        state->setNotesQaProvider(env->app->notesQaProvider());
        state->setNavigator(env->app->navigator());
        state->initState();
        // The sequence has asked for the documents folder and waits for its answer.
        QTRY_VERIFY(env->heldDocuments.has_value());
        // Any pending frame is done before the watching starts.
        settle(200); // the window has nothing left to draw
        // At each frame presented from here on (on the render thread): was the player already set up?
        QMutex guard;
        QStringList volumeMaxAtFrames;
        MediaPlayer *player = state->player();
        // A direct connection runs the lambda on the render thread at each frame swap; the mutex
        // guards the list it shares with the test thread.
        const auto watching = connect(
            &window, &QQuickWindow::frameSwapped, this,
            [&guard, &volumeMaxAtFrames, player] {
                const QString value = mpvString(player, "volume-max");
                QMutexLocker lock(&guard);
                volumeMaxAtFrames << value;
            },
            Qt::DirectConnection);
        // Answering the documents step lets the sequence go on to set up and open the player.
        env->heldDocuments->success(env->documentsPath);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        // Disconnecting first stops further appends, and the lock then holds off a call that may
        // still be running.
        disconnect(watching);
        QMutexLocker lock(&guard);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        QCOMPARE(mpvString(player, "volume-max").toDouble(), 200.0);
        QVERIFY(!volumeMaxAtFrames.isEmpty());
        // The first frame after the answer still saw an unconfigured player, so the setup waited
        // for that frame to be presented.
        QVERIFY2(volumeMaxAtFrames.first().toDouble() != 200.0, qPrintable(volumeMaxAtFrames.join(u',')));
        // dispose before delete, as the view would leave the screen.
        state->dispose();
        delete state;
    }

    // A stream the platform refuses ends the loading with the error text; nothing claims to play.
    void aRefusedStreamShowsTheError_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("403") << 403;
        QTest::newRow("404") << 404;
    }
    void aRefusedStreamShowsTheError()
    {
        QFETCH(int, status);
        // A 200 ms period lets any save show within the wait of three periods.
        const int period = 200;
        VideoPlayerScreenState::setProgressPeriodForTesting(period);
        env->entitle(true, false);
        // The stream route answers with the status and a short body.
        env->server.on("GET", composedStreamPath, ScriptedAnswer::text(status, "refused"));
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v13")));
        QTRY_VERIFY_WITH_TIMEOUT(state->hasError(), 15000);
        // All three statuses show the same text.
        QCOMPARE(state->errorMessageText(),
                 QStringLiteral("This lecture could not be loaded from the server.\n"
                                "Check your connection and try again."));
        QTRY_VERIFY(!state->isLoading());
        QVERIFY(!state->isLocked());
        QVERIFY(!state->isPlaying());
        QVERIFY(!state->player()->playing());
        // The error stays, nothing plays and nothing is saved, since no position was ever reached.
        settle(3 * period);
        QVERIFY(state->hasError());
        QVERIFY(!state->isPlaying());
        QCOMPARE(env->syncCount(), 0);

        // Retry once the platform serves the lecture.
        streamFrom(composedStreamPath, m_short);
        state->retry();
        // The error is cleared as soon as retry is called.
        QVERIFY(!state->hasError());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(state->isPlaying() && state->position() > 0.3, 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
    }

    // Progress is saved every period while playing, never while paused, and once on leaving with the
    // last position; whole seconds both.
    void progressSaves_data()
    {
        QTest::addColumn<bool>("pausedWhenLeaving");
        QTest::addColumn<bool>("disposeExplicitly"); // else the state is destroyed
        QTest::newRow("paused, then leaving") << true << true;
        QTest::newRow("leaving while playing") << false << false;
    }
    void progressSaves()
    {
        QFETCH(bool, pausedWhenLeaving);
        QFETCH(bool, disposeExplicitly);
        // A 300 ms period gives three saves in about a second of playback.
        const int period = 300;
        VideoPlayerScreenState::setProgressPeriodForTesting(period);
        const VideoItem video = lecture(QStringLiteral("v7"));
        // Played from its file, so no stream is involved.
        env->download(video, m_short);

        auto state = openScreen(env->app.get(), video);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        QTRY_VERIFY_WITH_TIMEOUT(env->syncCount() >= 3, 15000);
        // Every periodic upload names the subject and video and stores 12 s, the 12.4 s duration
        // floored; each current time is a whole second no later than 12.
        for (const Json &entry : env->syncedEntries()) {
            QCOMPARE(entry.at("subject").get<std::string>(), std::string("m1"));
            QCOMPARE(entry.at("videoId").get<std::string>(), std::string("v7"));
            QCOMPARE(entry.at("duration").get<double>(), 12.0);
            const double at = entry.at("currentTime").get<double>();
            QCOMPARE(at, std::floor(at));
            QVERIFY(at <= 12.0);
        }

        if (pausedWhenLeaving) {
            // Pausing through the player; the screen follows its playing state.
            awaitTask(state->player()->pause());
            QTRY_VERIFY(!state->isPlaying());
            // Two periods for a tick that was already on its way, then six more without any new
            // upload.
            settle(2 * period); // a tick just before the pause may still be on its way
            const int whilePaused = env->syncCount();
            settle(6 * period);
            QCOMPARE(env->syncCount(), whilePaused);
        }

        const int before = env->syncCount();
        // The leaving save is expected to hold this whole second.
        const double last = std::floor(state->position());
        // A QPointer, since destroying the state may delete the player.
        QPointer<MediaPlayer> player = state->player();
        if (disposeExplicitly) {
            // An explicit dispose leaves the player disposed and drops the listeners at once.
            state->dispose();
            QVERIFY(player->isDisposed());
            QVERIFY(!state->hasListeners());
        } else {
            // Destroying the state without dispose must still save once.
            state.reset();
        }
        // Leaving adds exactly one upload.
        QTRY_COMPARE(env->syncCount(), before + 1);
        const Json leaving = env->syncedEntries().last();
        // While paused the position cannot move, so the saved second equals it; while playing it
        // may have moved on, so it is at least that.
        if (pausedWhenLeaving)
            QCOMPARE(leaving.at("currentTime").get<double>(), last);
        else
            QVERIFY(leaving.at("currentTime").get<double>() >= last);
        QCOMPARE(leaving.at("duration").get<double>(), 12.0);
        // The curriculum's own record matches what was uploaded.
        QCOMPARE(env->app->curriculumProvider()->getProgress(subject, video.id), leaving.at("currentTime").get<double>());
        // No further uploads follow the leaving one.
        settle(4 * period);
        QCOMPARE(env->syncCount(), before + 1);

        // Portrait orientations, then the edge-to-edge system UI with both overlays.
        QCOMPARE(env->platformCalls.size(), 2);
        QCOMPARE(env->platformCalls[0].first, QStringLiteral("setPreferredOrientations"));
        QCOMPARE(env->platformCalls[0].second.toStringList(), (QStringList{"portraitUp", "portraitDown"}));
        QCOMPARE(env->platformCalls[1].first, QStringLiteral("setEnabledSystemUIMode"));
        const QVariantMap mode = env->platformCalls[1].second.toMap();
        QCOMPARE(mode.value("mode").toString(), QStringLiteral("edgeToEdge"));
        QCOMPARE(mode.value("overlays").toStringList(), (QStringList{"top", "bottom"}));
    }

    // A stream that never answers: the player plays nothing, reports no duration, and no progress
    // is ever saved, not even on leaving.
    void noDurationNoSave()
    {
        const int period = 200;
        VideoPlayerScreenState::setProgressPeriodForTesting(period);
        env->entitle(true, false);
        // The stream route never answers.
        env->server.on("GET", composedStreamPath, ScriptedAnswer::hang());
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v8")));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isLoading(), 15000);
        QVERIFY2(!state->hasError(), qPrintable(state->errorMessageText()));
        // Listeners are attached although nothing has loaded.
        QVERIFY(state->hasListeners());
        // The playing flag turns on although the stream delivers nothing.
        QTRY_VERIFY(state->isPlaying());
        // The player did ask the server for the stream.
        QVERIFY(env->server.waitForRequests(1));
        // Eight periods pass without a known duration and without a save.
        settle(8 * period);
        QCOMPARE(state->duration(), 0.0);
        QCOMPARE(env->syncCount(), 0);
        // Leaving saves nothing either, since no duration was ever known.
        state->dispose();
        settle(4 * period);
        QCOMPARE(env->syncCount(), 0);
        // The two platform calls are still made.
        QCOMPARE(env->platformCalls.size(), 2);
    }

    // The download manager cannot start (no documents folder): the failure's text shows, nothing opens.
    void downloadsUnavailable()
    {
        env->entitle(true, false);
        streamFrom(composedStreamPath, m_short);
        env->server.clearRequests();
        // The documents answer is held so it can be answered with a failure.
        env->holdDocuments = true;
        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v10")));
        QTRY_VERIFY(env->heldDocuments.has_value());
        // The held step fails with an error code and message.
        env->heldDocuments->error(QStringLiteral("unavailable"), QStringLiteral("No documents folder"));
        QTRY_VERIFY(!state->isLoading());
        QVERIFY(state->hasError());
        // Only the presence of a text is checked, not its wording.
        QVERIFY(!state->errorMessageText().isEmpty());
        QVERIFY(!state->isLocked());
        QVERIFY(!state->hasListeners());
        // A late stream request would show within 300 ms; none may come.
        settle(300);
        QCOMPARE(env->server.requestsTo(composedStreamPath).size(), 0);
    }

    // Leaving while the sequence is suspended: nothing opens afterwards, no listener or timer stays,
    // no progress is saved and the loading flag is left as it was.
    void leavingDuringLoading_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("destroyed"); // the view destroys the state instead of disposing it
        QTest::newRow("right after creation") << "created" << false;
        QTest::newRow("while the downloads are read") << "downloads" << false;
        QTest::newRow("as the downloads answer") << "downloadsAnswered" << false;
        QTest::newRow("once the player plays") << "playing" << false;
        QTest::newRow("destroyed right after creation") << "created" << true;
        QTest::newRow("destroyed while the downloads are read") << "downloads" << true;
        QTest::newRow("destroyed as the downloads answer") << "downloadsAnswered" << true;
    }
    void leavingDuringLoading()
    {
        QFETCH(QString, when);
        QFETCH(bool, destroyed);
        // A 100 ms period, so a wrongly kept timer would save many times during the later wait.
        VideoPlayerScreenState::setProgressPeriodForTesting(100);
        env->entitle(true, false);
        awaitTask(SecureStorageService::write(QStringLiteral("auth_token"), QStringLiteral("tok-4")));
        streamFrom(composedStreamPath, m_short);
        env->server.clearRequests();
        // Both rows whose name starts with "downloads" hold the documents answer.
        env->holdDocuments = when.startsWith(QLatin1String("downloads"));

        auto state = openScreen(env->app.get(), lecture(QStringLiteral("v9")));
        // Watches the player, which may be deleted with the state.
        QPointer<MediaPlayer> player = state->player();
        // Stays true except in the playing row, which reads the real flag at the moment of
        // leaving.
        bool wasLoading = true;
        bool hadDuration = false;
        // Destroys the state or disposes it, as the row says.
        const auto leave = [&] {
            if (destroyed)
                state.reset();
            else
                state->dispose();
        };
        if (env->holdDocuments) {
            QTRY_VERIFY(env->heldDocuments.has_value());
            // Answered before leaving: the sequence has its answer queued but has not run on.
            if (when == QLatin1String("downloadsAnswered"))
                env->heldDocuments->success(env->documentsPath);
            leave();
            // Answered only after leaving, so the sequence resumes on a screen that is already
            // gone.
            if (when == QLatin1String("downloads"))
                env->heldDocuments->success(env->documentsPath);
        } else if (when == QLatin1String("playing")) {
            // Left from inside the player's first playing event, while the sequence is past the open.
            bool left = false;
            connect(player, &MediaPlayer::playingChanged, this, [&] {
                if (!left && state->player()) {
                    left = true;
                    // Records the loading flag and whether a duration of at least 1 s was known,
                    // the two things checked after the wait.
                    wasLoading = state->isLoading();
                    hadDuration = state->duration() >= 1;
                    state->dispose();
                }
            });
            QTRY_VERIFY_WITH_TIMEOUT(left, 15000);
        } else {
            leave();
        }
        // Either the player is gone or it was disposed.
        QVERIFY(!player || player->isDisposed());
        // Time for any late step of the sequence to act.
        settle(1500);
        if (state) {
            // A disposed state keeps no listeners, keeps its loading flag and shows no error.
            QVERIFY(!state->hasListeners());
            QCOMPARE(state->isLoading(), wasLoading);
            QVERIFY(!state->hasError());
        } else {
            // A destroyed state takes its player with it.
            QVERIFY(!player);
        }
        // A leaving save happens only when a duration was known; the earlier rows never reach one,
        // so they save nothing.
        QCOMPARE(env->syncCount(), hadDuration ? 1 : 0);
        // Only the playing row got as far as asking for the stream.
        if (when != QLatin1String("playing"))
            QCOMPARE(env->server.requestsTo(composedStreamPath).size(), 0);
        // The two platform calls are made however early the screen is left.
        QCOMPARE(env->platformCalls.size(), 2);
        // The state is released and its player given time to shut down before the next case.
        state.reset();
        settle(200);
    }

    // Quitting the application with a lecture open stores its last position before the process
    // ends: the end of the process waits for the write, though the page itself goes only after the
    // event loop. (Last: the quit also ends the download manager's and the players' work.)
    void quittingWithALectureOpenStoresItsPosition()
    {
        // The long period leaves the quit's save as the only write of the position.
        VideoPlayerScreenState::setProgressPeriodForTesting(10000);
        const VideoItem video = lecture(QStringLiteral("v7"));
        env->download(video, m_short);
        auto state = openScreen(env->app.get(), video);
        // At least 2 s played, so the floored position is above 0.
        QTRY_VERIFY_WITH_TIMEOUT(state->isPlaying() && state->position() >= 2, 15000);
        // Paused, so the position cannot move between reading it and the quit.
        awaitTask(state->player()->pause());
        QTRY_VERIFY(!state->isPlaying());
        settle(300);

        // The preferences file is read straight from disk, giving its value before the quit.
        const QString file = env->dir.filePath(QStringLiteral("preferences.ini"));
        const QString entry = QStringLiteral("sec_user_watch_progress");
        const QVariant before = QSettings(file, QSettings::IniFormat).value(entry);
        const double last = std::floor(state->position());

        // finish returns only once the pending write is done.
        QVERIFY(ProcessExit::instance()->finish());
        // Read at once, without another turn of the event loop: what the process would leave behind.
        QVERIFY(QSettings(file, QSettings::IniFormat).value(entry) != before);
        // The curriculum holds the same whole second.
        QCOMPARE(env->app->curriculumProvider()->getProgress(subject, video.id), last);
        // The state and the application are released only after the checks on what the quit wrote.
        state.reset();
        env->app.reset();
        // The stored record is keyed by module key and video id, "m1_v7"; -1 stands in when that
        // key is absent.
        const std::optional<QString> stored = awaitTask(SecureStorageService::read(QStringLiteral("user_watch_progress")));
        QVERIFY(stored);
        QCOMPARE(Json::parse(stored->toStdString()).value("m1_v7", -1.0), last);
    }
};

VELCARION_SCREEN_TEST_MAIN(VideoPlayerScreenStateTest)
#include "test_video_player_screen_state.moc"
