// The libmpv player against real media: files and loopback streams made by ffmpeg, with the video
// output plugin bound (rendering off screen), checked through the player's own streams.

#include "player_fixture.h"

#include "support/await_task.h"
#include "engine/texture_registry.h"
#include "player/media_player.h"
#include "player/mpv_library.h"
#include "player/video_controller.h"
#include "support/test_server.h"

#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <mpv/client.h>

using namespace velcarion;
using namespace velcarion::test;

namespace {

QString failureOf(Task<void> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString mpvString(MediaPlayer &player, const char *name)
{
    auto get = reinterpret_cast<decltype(&mpv_get_property_string)>(MpvLibrary::symbol("mpv_get_property_string"));
    auto release = reinterpret_cast<decltype(&mpv_free)>(MpvLibrary::symbol("mpv_free"));
    char *value = get(player.handle(), name);
    const QString text = QString::fromUtf8(value);
    release(value);
    return text;
}

// A loopback HTTPS server with a self-signed certificate that answers every request with one file.
class SelfSignedServer : public QObject {
public:
    int requests = 0;
    int handshakes = 0; // connections that began the TLS handshake

    SelfSignedServer(const QString &dir, const QString &file) : m_file(file)
    {
        const QString key = dir + QStringLiteral("/key.pem"), cert = dir + QStringLiteral("/cert.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                                  QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                                  QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                                  QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            qFatal("openssl could not make a certificate");
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile keyFile(key), certFile(cert);
        keyFile.open(QIODevice::ReadOnly);
        certFile.open(QIODevice::ReadOnly);
        config.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
        config.setLocalCertificate(QSslCertificate(&certFile));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        QObject::connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *) { ++handshakes; });
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/lecture.mp4").arg(m_server.serverPort()); }

private:
    void serve(QTcpSocket *socket)
    {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_pending[socket] += socket->readAll();
            if (!m_pending[socket].contains("\r\n\r\n"))
                return;
            m_pending.remove(socket);
            ++requests;
            QFile file(m_file);
            file.open(QIODevice::ReadOnly);
            const QByteArray body = file.readAll();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QString m_file;
    QSslServer m_server;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace

class TestMediaPlayer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_video = makeVideo(m_dir.path(), QStringLiteral("lecture.mp4"), 4.0, QStringLiteral("testsrc2=size=320x240"));
        m_short = makeVideo(m_dir.path(), QStringLiteral("short.mp4"), 1.6, QStringLiteral("testsrc2=size=160x120"));
    }

    void opensAFileAndReportsPlayback()
    {
        Rig rig;
        QSignalSpy durations(&rig.player, &MediaPlayer::durationChanged);
        QVERIFY(!rig.player.playing());
        awaitTask(rig.player.open(m_video));
        QVERIFY(rig.controller.isReady());
        QTRY_VERIFY(rig.player.playing());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.position() > 0.5, 10000);
        QTRY_COMPARE(qRound(rig.player.duration() * 10), 40);
        QVERIFY(!durations.isEmpty());
        QVERIFY(!rig.player.buffering());

        awaitTask(rig.player.pause());
        QTRY_VERIFY(!rig.player.playing());
        QTest::qWait(150);
        const double pausedAt = rig.player.position();
        QTest::qWait(400);
        QCOMPARE(rig.player.position(), pausedAt);

        awaitTask(rig.player.seek(3.0));
        QTRY_VERIFY(qAbs(rig.player.position() - 3.0) < 0.3);
        QVERIFY(!rig.player.playing());

        rig.player.playOrPause();
        QTRY_VERIFY(rig.player.playing());
    }

    void streamRequestsCarryTheLoadsHeaders_data()
    {
        QTest::addColumn<QStringList>("tokens"); // one open per entry; "" opens without a header
        QTest::newRow("with token") << QStringList{QStringLiteral("abc.def")};
        QTest::newRow("without token") << QStringList{QString()};
        QTest::newRow("header dropped by the next load") << QStringList{QStringLiteral("first"), QString()};
        QTest::newRow("header replaced by the next load") << QStringList{QStringLiteral("first"), QStringLiteral("second")};
    }
    void streamRequestsCarryTheLoadsHeaders()
    {
        QFETCH(QStringList, tokens);
        TestServer server;
        server.on("GET", QStringLiteral("/api/video/stream"), ScriptedAnswer::file(m_video).withRanges());
        Rig rig;
        int load = 0;
        for (const QString &token : tokens) {
            QMap<QString, QString> headers;
            if (!token.isEmpty())
                headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
            // Each load asks for its own address: a range request of the load before may still
            // reach the server after the next open, and must not be counted as this load's.
            const QByteArray target = "/api/video/stream?videoId=7&load=" + QByteArray::number(++load);
            awaitTask(rig.player.open(server.url(QString::fromLatin1(target)), headers));
            const auto requests = [&] {
                QList<HttpServerRequest> mine;
                for (const auto &request : server.requestsTo(QStringLiteral("/api/video/stream")))
                    if (request.target == target)
                        mine.append(request);
                return mine;
            };
            // The player reports no duration until it has loaded the new file.
            QTRY_VERIFY_WITH_TIMEOUT(rig.player.duration() > 3.5, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(rig.player.position() > 0.2, 10000);
            QTRY_VERIFY(!requests().isEmpty());
            for (const auto &request : requests()) {
                const QByteArray sent = request.headers.value("authorization");
                QCOMPARE(QString::fromUtf8(sent), token.isEmpty() ? QString() : QStringLiteral("Bearer ") + token);
            }
            rig.player.disconnect();
        }
    }

    // Right after an open nothing of the file before shows: position and duration are 0 until the
    // new file is loaded. Without a video output the open completes before any event is handled.
    void anOpenDropsTheValuesOfTheFileBefore()
    {
        MediaPlayer player;
        awaitTask(player.setStringProperty(QStringLiteral("ao"), QStringLiteral("null")));
        awaitTask(player.open(m_video));
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 3.5 && player.position() > 0.5, 10000);

        QSignalSpy durations(&player, &MediaPlayer::durationChanged);
        Task<void> opening = player.open(m_short);
        QVERIFY(opening.isDone());
        QCOMPARE(player.position(), 0.0);
        QCOMPARE(player.duration(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.duration() - 1.6) < 0.05, 10000);
        for (const QList<QVariant> &reported : durations)
            QVERIFY2(reported.first().toDouble() < 3.5, qPrintable(reported.first().toString()));
        awaitTask(player.dispose());
    }

    // A file played to its end stays at its end: the position is not 0, the duration is kept, and
    // playing is false. Play at the end starts it again.
    void theEndOfAFileKeepsItsPosition()
    {
        Rig rig;
        QSignalSpy positions(&rig.player, &MediaPlayer::positionChanged);
        QSignalSpy durations(&rig.player, &MediaPlayer::durationChanged);
        awaitTask(rig.player.open(m_short));
        QTRY_VERIFY(rig.player.playing());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.position() > 1.0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.player.playing(), 10000);
        QVERIFY(rig.player.position() >= 1.5);
        QCOMPARE(qRound(rig.player.duration() * 10), 16);
        QVERIFY(!rig.player.buffering());
        QTest::qWait(300); // nothing more arrives once it has ended
        QVERIFY(rig.player.position() >= 1.5);
        QVERIFY(!rig.player.playing());
        QCOMPARE(positions.last().first().toDouble(), rig.player.position());
        QCOMPARE(durations.last().first().toDouble(), rig.player.duration());

        rig.player.playOrPause();
        QTRY_VERIFY(rig.player.playing());
        QTRY_VERIFY(rig.player.position() < 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.player.playing() && rig.player.position() >= 1.5, 10000);
    }

    // A load libmpv gives up on is reported once, and the player no longer claims to play.
    void aFailedLoadIsReported_data()
    {
        QTest::addColumn<int>("status"); // 0: a local file that is no video
        QTest::addColumn<QString>("message");
        const QString stream = QStringLiteral("This lecture could not be loaded from the server.\n"
                                              "Check your connection and try again.");
        QTest::newRow("401") << 401 << stream;
        QTest::newRow("403") << 403 << stream;
        QTest::newRow("404") << 404 << stream;
        QTest::newRow("a file that is no video")
            << 0 << QStringLiteral("This lecture could not be played from its downloaded file.\n"
                                   "Try again, or delete the download and download it again.");
    }
    void aFailedLoadIsReported()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        TestServer server;
        server.on("GET", QStringLiteral("/api/video/stream"), ScriptedAnswer::text(status, "refused"));
        const QString notVideo = m_dir.filePath(QStringLiteral("notes.txt"));
        QFile text(notVideo);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a lecture\n");
        text.close();

        Rig rig;
        QSignalSpy failures(&rig.player, &MediaPlayer::loadFailed);
        awaitTask(rig.player.open(status ? server.url(QStringLiteral("/api/video/stream?videoId=7")) : notVideo));
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        QCOMPARE(failures.first().first().toString(), message);
        QVERIFY(!rig.player.playing());
        QVERIFY(!rig.player.buffering());
        QCOMPARE(rig.player.duration(), 0.0);
        QTest::qWait(300);
        QCOMPARE(failures.size(), 1);
        QVERIFY(!rig.player.playing());

        // The same player opens the next lecture.
        awaitTask(rig.player.open(m_video));
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.playing() && rig.player.position() > 0.2, 10000);
        QCOMPARE(failures.size(), 1);
    }

    // The lecture screen seeks to the resume position as soon as its open completes, before libmpv
    // has loaded anything.
    void aSeekRightAfterAnOpenLands_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<QList<double>>("seeks");
        QTest::newRow("file") << false << QList<double>{3.0};
        QTest::newRow("slow stream") << true << QList<double>{2.0};
        QTest::newRow("the last of two seeks wins") << false << QList<double>{1.0, 3.0};
    }
    void aSeekRightAfterAnOpenLands()
    {
        QFETCH(bool, stream);
        QFETCH(QList<double>, seeks);
        TestServer server;
        server.on("GET", QStringLiteral("/slow"), ScriptedAnswer::file(m_video).withRanges().withHeadDelay(800));
        Rig rig;
        QSignalSpy positions(&rig.player, &MediaPlayer::positionChanged);
        awaitTask(rig.player.open(stream ? server.url(QStringLiteral("/slow")) : m_video));
        for (double seconds : seeks)
            QCOMPARE(failureOf(rig.player.seek(seconds)), QString());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.position() >= seeks.last() - 0.05, 15000);
        // A jump, not playback from the start: nothing between the start and the target was shown
        // (apart from an earlier seek's own position).
        for (const QList<QVariant> &reported : positions) {
            const double at = reported.first().toDouble();
            bool expected = at <= 0.5 || at >= seeks.last() - 0.5;
            for (double seconds : seeks)
                expected = expected || qAbs(at - seconds) < 0.3;
            QVERIFY2(expected, qPrintable(QStringLiteral("played through %1 s").arg(at)));
        }
    }

    void waitingForDataIsBuffering()
    {
        TestServer server;
        server.on("GET", QStringLiteral("/slow"), ScriptedAnswer::file(m_video).withRanges().withHeadDelay(1500));
        Rig rig;
        QSignalSpy buffering(&rig.player, &MediaPlayer::bufferingChanged);
        awaitTask(rig.player.open(server.url(QStringLiteral("/slow"))));
        QTRY_VERIFY(rig.player.buffering());
        QTRY_VERIFY_WITH_TIMEOUT(rig.player.position() > 0.2, 15000);
        QTRY_VERIFY(!rig.player.buffering());
        QVERIFY(buffering.count() >= 2);
    }

    void volumeAndRate_data()
    {
        QTest::addColumn<QString>("volumeMax");
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("failure");
        QTest::newRow("volume 180 once the maximum is 200") << "200" << 180.0 << 1.5 << QString();
        QTest::newRow("volume 0") << "200" << 0.0 << 0.75 << QString();
        // libmpv reports no change for a volume it already has (100), so these set other values.
        QTest::newRow("rate 0 refused") << "200" << 60.0 << 0.0 << "Must be greater than 0.0";
        QTest::newRow("negative rate refused") << "200" << 150.0 << -1.0 << "Must be greater than 0.0";
    }
    void volumeAndRate()
    {
        QFETCH(QString, volumeMax);
        QFETCH(double, volume);
        QFETCH(double, rate);
        QFETCH(QString, failure);
        Rig rig;
        QSignalSpy volumes(&rig.player, &MediaPlayer::volumeChanged);
        QSignalSpy rates(&rig.player, &MediaPlayer::rateChanged);
        QCOMPARE(rig.player.volume(), 100.0);
        QCOMPARE(rig.player.rate(), 1.0);
        awaitTask(rig.player.setStringProperty(QStringLiteral("volume-max"), volumeMax));
        awaitTask(rig.player.setVolume(volume));
        QTRY_VERIFY(!volumes.isEmpty() && volumes.last().first().toDouble() == volume);
        QCOMPARE(rig.player.volume(), volume);

        QCOMPARE(failureOf(rig.player.setRate(rate)), failure);
        if (failure.isEmpty()) {
            QTRY_VERIFY(!rates.isEmpty() && rates.last().first().toDouble() == rate);
            QCOMPARE(rig.player.rate(), rate);
        } else {
            QCOMPARE(rig.player.rate(), 1.0);
        }
    }

    // Certificates verified; nothing read from the user's mpv configuration or state, no scripts
    // (libmpv's own ones neither), no key bindings, no external downloader; a file stays loaded at
    // its end.
    void everyPlayerIsCreatedSafe_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("value");
        QTest::newRow("tls-verify") << "tls-verify" << "yes";
        QTest::newRow("config") << "config" << "no";
        QTest::newRow("load-scripts") << "load-scripts" << "no";
        QTest::newRow("ytdl") << "ytdl" << "no";
        QTest::newRow("input-default-bindings") << "input-default-bindings" << "no";
        QTest::newRow("resume-playback") << "resume-playback" << "no";
        QTest::newRow("load-stats-overlay") << "load-stats-overlay" << "no";
        QTest::newRow("load-osd-console") << "load-osd-console" << "no";
        QTest::newRow("load-auto-profiles") << "load-auto-profiles" << "no";
        QTest::newRow("keep-open") << "keep-open" << "yes";
    }
    void everyPlayerIsCreatedSafe()
    {
        QFETCH(QString, option);
        QFETCH(QString, value);
        MediaPlayer player;
        QCOMPARE(mpvString(player, option.toUtf8().constData()), value);
        awaitTask(player.dispose());
    }

    // The stream carries the bearer token: a server whose certificate nobody vouches for gets no
    // request. Turning verification off (never done by the application) shows the server works.
    void certificatesAreVerified_data()
    {
        QTest::addColumn<bool>("verificationOff");
        QTest::newRow("self-signed server refused") << false;
        QTest::newRow("same server served without verification") << true;
    }
    void certificatesAreVerified()
    {
        QFETCH(bool, verificationOff);
        QTemporaryDir keys;
        SelfSignedServer server(keys.path(), m_video);
        Rig rig;
        if (verificationOff)
            awaitTask(rig.player.setStringProperty(QStringLiteral("tls-verify"), QStringLiteral("no")));
        awaitTask(rig.player.open(server.url()));
        if (verificationOff) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.player.duration() > 3.5, 15000);
            QVERIFY(server.requests > 0);
        } else {
            // The player reached the server but never sent a request over the unverified connection.
            QTRY_VERIFY_WITH_TIMEOUT(server.handshakes > 0, 15000);
            QTest::qWait(1000);
            QCOMPARE(server.requests, 0);
            QCOMPARE(rig.player.duration(), 0.0);
        }
    }

    void aDisposedPlayerRefusesEveryCall()
    {
        Rig rig;
        awaitTask(rig.player.open(m_video));
        const qint64 texture = rig.controller.textureId();
        QVERIFY(TextureRegistry::instance().texture(texture));
        awaitTask(rig.player.dispose());
        QVERIFY(rig.player.isDisposed());
        QVERIFY(!rig.player.handle());
        QVERIFY(!TextureRegistry::instance().texture(texture));
        QCOMPARE(rig.controller.textureId(), -1);

        const QString disposed = QStringLiteral("The media player has been disposed");
        QCOMPARE(failureOf(rig.player.open(m_video)), disposed);
        QCOMPARE(failureOf(rig.player.setStringProperty(QStringLiteral("hr-seek"), QStringLiteral("yes"))), disposed);
        QCOMPARE(failureOf(rig.player.seek(1)), disposed);
        QCOMPARE(failureOf(rig.player.pause()), disposed);
        QCOMPARE(failureOf(rig.player.setVolume(50)), disposed);
        QCOMPARE(failureOf(rig.player.setRate(1.25)), disposed);
        QCOMPARE(failureOf(rig.player.dispose()), QString());
    }

    void disposingDuringAnOpenEndsTheOpen()
    {
        // The open waits for the video output; a dispose meanwhile makes it fail, never load.
        auto *player = new MediaPlayer();
        auto *controller = new VideoController(player);
        Task<void> opening = player->open(m_video);
        Task<void> disposing = player->dispose();
        QVERIFY(!failureOf(std::move(opening)).isEmpty());
        awaitTask(std::move(disposing));
        delete controller;
        delete player;
    }

    void aWaitForTheOutputEndsWhenItsControllerGoes()
    {
        // The release's change wakes the wait before the output exists; the controller then goes
        // before the wait resumes.
        auto *player = new MediaPlayer();
        auto *controller = new VideoController(player);
        Task<void> ready = controller->waitUntilReady();
        Task<void> released = controller->release();
        delete controller;
        QCOMPARE(failureOf(std::move(ready)), QStringLiteral("The object was destroyed before it signalled"));
        awaitTask(std::move(released));
        awaitTask(player->dispose());
        delete player;
    }

    // libmpv aborts when a handle is destroyed while a render context still uses it, so every way
    // of ending a player must free the output first, also while the output is still being made.
    void everyTeardownFreesTheOutputBeforeTheHandle_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("order");
        for (bool opened : {false, true}) {
            const char *state = opened ? "after an open" : "before the output exists";
            for (const char *order : {"dispose", "controller first, then dispose", "player deleted without dispose"})
                QTest::addRow("%s, %s", order, state) << opened << QString::fromLatin1(order);
        }
    }
    void everyTeardownFreesTheOutputBeforeTheHandle()
    {
        QFETCH(bool, opened);
        QFETCH(QString, order);
        auto *player = new MediaPlayer();
        auto *controller = new VideoController(player);
        awaitTask(player->setStringProperty(QStringLiteral("ao"), QStringLiteral("null")));
        if (opened) {
            awaitTask(player->open(m_video));
            QVERIFY(controller->isReady());
        }
        const qint64 texture = controller->textureId();

        if (order == QLatin1String("dispose")) {
            awaitTask(player->dispose());
            delete controller;
            delete player;
        } else if (order.startsWith(QLatin1String("controller first"))) {
            delete controller;
            QCOMPARE(failureOf(player->open(m_video)), QStringLiteral("The video output has been released"));
            awaitTask(player->dispose());
            delete player;
        } else {
            delete player;
            delete controller;
        }
        // The handle is gone (libmpv's threads ended) and so is every output made for it; the
        // process survived the handle's destruction. The handle goes only after the output, so
        // an output still being made cannot appear after this.
        QTRY_VERIFY_WITH_TIMEOUT(liveThreads("mpv/") == 0 && liveThreads("VideoOutput") == 0, 10000);
        if (texture >= 0)
            QVERIFY(!TextureRegistry::instance().texture(texture));
    }

private:
    // Threads of this process whose name starts with prefix: the plugin's outputs are named
    // "VideoOutput", libmpv's threads "mpv/...".
    static int liveThreads(const QByteArray &prefix)
    {
        int count = 0;
        QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
                ++count;
        }
        return count;
    }

    QTemporaryDir m_dir;
    QString m_video;
    QString m_short; // 1.6 s
};

VELCARION_PLAYER_TEST_MAIN(TestMediaPlayer)
#include "test_media_player.moc"
