// The velcarion-platform-emulator program as the run command starts it: its command-line options,
// its refusals, and a clean end on SIGTERM with the state file written.

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Result of one HTTP exchange: status stays 0 when no HTTP reply arrived (for example after the
// abort in request), and json stays empty when the body is not a JSON object.
struct Answer {
    int status = 0;
    QJsonObject json;
};

// Sends one request and waits for it while running the event loop; a non-empty body is labelled as
// JSON and a non-empty token becomes a Bearer Authorization header.
Answer request(QNetworkAccessManager &network, const QByteArray &method, const QString &url,
               const QByteArray &body = {}, const QByteArray &token = {})
{
    QNetworkRequest r{QUrl(url)};
    if (!body.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        r.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply *reply = network.sendCustomRequest(r, method, body);
    // After 10 seconds the reply is aborted so that it finishes and its attributes can still be
    // read; the missing status then turns into 0.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = QJsonDocument::fromJson(reply->readAll()).object();
    // The reply belongs to the manager, so it is released through the event loop rather than
    // deleted here.
    reply->deleteLater();
    return answer;
}

} // namespace

class EmulatorProgramTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives extra command-line options and what the emulator should then serve: the demo
    // credentials that sign in, whether that account has course access, and the version and build
    // in the version file.
    void optionsShapeWhatIsServed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("access");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("build");

        QTest::newRow("defaults") << QStringList{} << "student@velcarion.test" << "masterclass" << true << "1.0.10" << 1;
        QTest::newRow("announced version")
            << QStringList{"--latest-version", "2.1.0", "--latest-build", "7"} << "student@velcarion.test"
            << "masterclass" << true << "2.1.0" << 7;
        QTest::newRow("demo account without access") << QStringList{"--demo-not-enrolled"} << "student@velcarion.test"
                                                     << "masterclass" << false << "1.0.10" << 1;
        QTest::newRow("own demo account")
            << QStringList{"--demo-email", "trader@example.test", "--demo-password", "candles"}
            << "trader@example.test" << "candles" << true << "1.0.10" << 1;
    }
    void optionsShapeWhatIsServed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, access);
        QFETCH(QString, version);
        QFETCH(int, build);

        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("state.json"));
        QProcess emulator;
        // start already passes --port 0 and the media directory; the state file is added so that
        // it lands in the temporary directory.
        const QString origin = start(emulator, dir, arguments + QStringList{"--state-file", stateFile});
        // The origin is printed on failure; it is empty when the program never announced where it
        // listens.
        QVERIFY2(origin.startsWith(QLatin1String("http://127.0.0.1:")), qPrintable(origin));

        QNetworkAccessManager network;
        const Answer versionFile = request(network, "GET", origin + "/downloads/version.json");
        QCOMPARE(versionFile.status, 200);
        QCOMPARE(versionFile.json.value("version").toString(), version);
        QCOMPARE(versionFile.json.value("build").toInt(), build);

        // The body is not empty, so request sends it with the JSON content type.
        const QByteArray credentials = QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson();
        const Answer signedIn = request(network, "POST", origin + "/api/v1/app/auth/email", credentials);
        QCOMPARE(signedIn.status, 200);
        const QByteArray token = signedIn.json.value("token").toString().toUtf8();
        QVERIFY(!token.isEmpty());
        const Answer entitlements = request(network, "GET", origin + "/api/v1/app/entitlements", {}, token);
        QCOMPARE(entitlements.status, 200);
        QCOMPARE(entitlements.json.value("hasCourseAccess").toBool(), access);

        // SIGTERM ends it cleanly, with the session it handed out kept in the state file.
        emulator.terminate();
        QVERIFY(emulator.waitForFinished(10000));
        QCOMPARE(emulator.exitStatus(), QProcess::NormalExit);
        // A clean end means a normal exit with code 0, not one caused by the signal itself.
        QCOMPARE(emulator.exitCode(), 0);
        QFile state(stateFile);
        QVERIFY(state.open(QIODevice::ReadOnly));
        const QJsonObject saved = QJsonDocument::fromJson(state.readAll()).object();
        // Exactly one session, the one handed out by the sign-in above.
        QCOMPARE(saved.value("sessions").toObject().size(), 1);
    }

    // Bad option values end the program with code 2; a state file it cannot use ends it with code
    // 1.
    void refusesToStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("stateText"); // written to the state file first when not empty
        QTest::addColumn<int>("exitCode");
        QTest::newRow("port that is no number") << QStringList{"--port", "eighty"} << QByteArray() << 2;
        QTest::newRow("port out of range") << QStringList{"--port", "70000"} << QByteArray() << 2;
        // Valid JSON, but not the shape of the emulator's own state.
        QTest::newRow("state file of something else") << QStringList{} << QByteArray("{\"accounts\": []}") << 1;
        QTest::newRow("state file that is no JSON") << QStringList{} << QByteArray("version=1") << 1;
    }
    void refusesToStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, stateText);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("state.json"));
        if (!stateText.isEmpty()) {
            QFile file(stateFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(stateText);
        }
        QProcess emulator;
        // start is not used, because it waits for a listening announcement that a refused start
        // never prints.
        emulator.setProgram(program());
        // The row's options come after the defaults, so a row's --port follows the default --port
        // 0.
        emulator.setArguments(QStringList{"--port", "0", "--media-dir", dir.path(), "--state-file", stateFile}
                              + arguments);
        emulator.start();
        // If the program keeps running despite the bad input, this wait fails after 10 seconds.
        QVERIFY(emulator.waitForFinished(10000));
        QCOMPARE(emulator.exitCode(), exitCode);
        if (!stateText.isEmpty()) { // a state it cannot read is left as it was
            QFile file(stateFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), stateText);
        }
    }

    void portInUseIsRefused()
    {
        QTemporaryDir dir;
        QProcess first;
        const QString origin = start(first, dir, {});
        QVERIFY(!origin.isEmpty());
        const QString port = origin.section(QLatin1Char(':'), -1);

        QProcess second;
        second.setProgram(program());
        second.setArguments({"--port", port, "--media-dir", dir.path()});
        second.start();
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        // The refusal is explained on standard error, not only through the exit code.
        QVERIFY(second.readAllStandardError().contains("Cannot listen"));

        // The first instance must still be running and still end cleanly after the refused second
        // one.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }

private:
    // The macro holds the emulator's path.
    static QString program() { return QStringLiteral(VELCARION_EMULATOR_PROGRAM); }

    // Starts the program on a free port and gives the origin it announces (empty when it does not).
    static QString start(QProcess &process, const QTemporaryDir &dir, const QStringList &arguments)
    {
        // Debug messages are enabled for every category, since the listening announcement is read
        // from the debug output on standard error.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        process.setProcessEnvironment(environment);
        process.setProgram(program());
        process.setArguments(QStringList{"--port", "0", "--media-dir", dir.path()} + arguments);
        process.start();
        if (!process.waitForStarted(10000))
            return {};
        static const QRegularExpression listening(QStringLiteral("Listening on \"(http://127\\.0\\.0\\.1:\\d+)\""));
        QByteArray log;
        QString origin;
        (void)QTest::qWaitFor(
            [&] {
                // Standard error can arrive in pieces, so it is accumulated and the whole log is
                // matched on each poll.
                log += process.readAllStandardError();
                origin = listening.match(QString::fromUtf8(log)).captured(1);
                // The wait also stops once the program has exited, so a program that fails to
                // start does not hold the test for the full 10 seconds.
                return !origin.isEmpty() || process.state() == QProcess::NotRunning;
            },
            10000);
        if (origin.isEmpty())
            qWarning().noquote() << "emulator log:" << log;
        return origin;
    }
};

// Runs without a GUI application, but with the event loop that QProcess and the network replies
// need.
QTEST_GUILESS_MAIN(EmulatorProgramTest)
#include "test_emulator_program.moc"
