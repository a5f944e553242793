#pragma once
// Runs the platform emulator in-process on a free loopback port with lecture files made for the test,
// and talks to it with a plain QNetworkAccessManager.

#include "platform_emulator.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace velcarion::test {

using emulator::Json;

struct HttpResult {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    Json json() const { return Json::parse(body.toStdString(), nullptr, false); }
};

class EmulatorFixture {
public:
    EmulatorFixture() { QVERIFY2(m_dir.isValid(), "temporary folder"); }

    // Lecture files of known content: each byte follows from the lecture and its position.
    static QByteArray lectureBytes(const emulator::DemoLecture &lecture, qint64 size)
    {
        QByteArray data(size, Qt::Uninitialized);
        const uint seed = qHash(lecture.fileName());
        for (qint64 i = 0; i < size; ++i)
            data[i] = char((i * 31 + seed + (i >> 8)) & 0xff);
        return data;
    }

    static constexpr qint64 kLectureSize = 300'000;

    // Starts (or restarts, keeping the state file) an emulator; samePort keeps its address.
    void start(emulator::EmulatorOptions options = {}, bool samePort = false)
    {
        const quint16 previousPort = m_emulator ? m_emulator->port() : m_stoppedPort;
        m_emulator.reset();
        options.port = samePort ? previousPort : 0;
        options.mediaDir = m_dir.filePath(QStringLiteral("media"));
        if (options.stateFile.isEmpty())
            options.stateFile = stateFile();
        QDir().mkpath(options.mediaDir);
        m_emulator = std::make_unique<emulator::PlatformEmulator>(options);
        for (const auto &module : m_emulator->course().modules())
            for (const auto &lecture : module.lectures) {
                QFile file(m_emulator->lectureFilePath(lecture));
                if (!file.exists() && file.open(QIODevice::WriteOnly))
                    file.write(lectureBytes(lecture, kLectureSize));
            }
        QVERIFY(m_emulator->start());
        m_options = options;
    }

    // The backend goes silent: nothing listens on its port until start(options(), true).
    void stop()
    {
        m_stoppedPort = m_emulator ? m_emulator->port() : m_stoppedPort;
        m_emulator.reset();
    }
    bool isRunning() const { return bool(m_emulator); }

    QString stateFile() const { return m_dir.filePath(QStringLiteral("state.json")); }
    QString dirPath(const QString &name) const { return m_dir.filePath(name); }
    emulator::PlatformEmulator &emulator() { return *m_emulator; }
    const emulator::EmulatorOptions &options() const { return m_options; }
    QString base() const { return m_emulator->publicUrl(); }

    HttpResult send(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : base() + pathOrUrl));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!body.isEmpty() || method == "POST")
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            qWarning() << "request timed out:" << method << pathOrUrl;
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        for (const auto &[name, value] : reply->rawHeaderPairs())
            result.headers.insert(name.toLower(), value);
        reply->deleteLater();
        return result;
    }

    HttpResult get(const QString &path, const QString &token = {}, const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        auto headers = extra;
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        return send("GET", path, {}, headers);
    }

    HttpResult post(const QString &path, const Json &body, const QString &token = {})
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isEmpty())
            headers.append({"Authorization", "Bearer " + token.toUtf8()});
        return send("POST", path, QByteArray::fromStdString(body.dump()), headers);
    }

    // Signs in with e-mail and password and gives the token (empty on failure).
    QString signIn(const QString &email, const QString &password)
    {
        const HttpResult r = post(QStringLiteral("/api/v1/app/auth/email"),
                                  Json{{"email", email.toStdString()}, {"password", password.toStdString()},
                                       {"deviceFingerprint", "fp-test"}, {"deviceName", "test box"},
                                       {"platform", "linux"}});
        const Json body = r.json();
        return r.status == 200 && body.is_object() && body.value("token", Json()).is_string()
            ? QString::fromStdString(body["token"].get<std::string>()) : QString();
    }

    QString signInDemo() { return signIn(m_options.demoEmail, m_options.demoPassword); }

    // What a person does in the browser on the Google account page the app opened: picks the
    // account of email and continues, and the browser follows the redirect back to the app.
    void chooseGoogleAccount(const QUrl &authorizeUrl, const QString &email)
    {
        QCOMPARE(get(authorizeUrl.toString()).status, 200); // the account page
        QUrl decide = authorizeUrl;
        decide.setPath(authorizeUrl.path() + "/decide");
        QUrlQuery query(decide);
        query.addQueryItem("email", QString::fromLatin1(QUrl::toPercentEncoding(email)));
        query.addQueryItem("action", "continue");
        decide.setQuery(query);
        const HttpResult chosen = get(decide.toString());
        QCOMPARE(chosen.status, 302);
        // Back to the app's loopback listener.
        QCOMPARE(get(QString::fromUtf8(chosen.headers.value("location"))).status, 200);
    }

private:
    QTemporaryDir m_dir;
    QNetworkAccessManager m_network;
    quint16 m_stoppedPort = 0;
    std::unique_ptr<emulator::PlatformEmulator> m_emulator;
    emulator::EmulatorOptions m_options;
};

} // namespace velcarion::test
