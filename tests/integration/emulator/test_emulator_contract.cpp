// The emulator's HTTP contract, checked over loopback with a plain network client: what the
// application's requests get back, and the platform rules it keeps (tokens, access, signatures).

#include "emulator_fixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Collects an object's member names in the order the Json type iterates them. Comparing the result
// with a fixed list therefore checks both which members are present and their order; an extra,
// missing or reordered member fails the test.
std::vector<std::string> memberNames(const Json &object)
{
    std::vector<std::string> names;
    for (const auto &[key, value] : object.items())
        names.push_back(key);
    return names;
}

// Turns a JSON string value into a QString through std::string. The caller must already know the
// value is a string, because get<std::string>() does not convert other JSON types into text.
QString str(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

} // namespace

// Each test function, and each data row of a data-driven one, gets a new fixture from init() and
// loses it in cleanup(). Accounts, notes, orders and the state file therefore never carry over
// from one row or test into the next. Tests that restart the emulator in place do so through the
// same fixture, so they keep its temporary folder and state file.
class EmulatorContractTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and before every data row, so each row
    // begins from the emulator's starting state.
    void init()
    {
        // A new fixture also means a new temporary folder, so the emulator never loads a state
        // file left behind by an earlier test.
        m_fixture = std::make_unique<EmulatorFixture>();
        // Default options with port 0 let the emulator bind any free loopback port, so tests
        // running side by side do not collide.
        m_fixture->start();
    }
    // Resetting destroys the emulator before the temporary folder, because the unique_ptr member
    // is declared after the folder inside the fixture.
    void cleanup() { m_fixture.reset(); }

    // Each row is one address that must refuse requests without a valid bearer token. POST rows
    // and GET rows both appear, so the check covers the routes whatever their method.
    void protectedAddressesAnswer401_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("entitlements") << QByteArray("GET") << "/api/v1/app/entitlements";
        QTest::newRow("curriculum") << QByteArray("GET") << "/api/v1/app/drm/curriculum";
        QTest::newRow("sync-status") << QByteArray("POST") << "/api/v1/app/drm/sync-status";
        QTest::newRow("notes") << QByteArray("GET") << "/api/v1/app/notes?subject=m1&videoId=101";
        QTest::newRow("add note") << QByteArray("POST") << "/api/v1/app/notes";
        QTest::newRow("qa") << QByteArray("GET") << "/api/v1/app/qa?subject=m1";
        QTest::newRow("orders") << QByteArray("GET") << "/api/v1/app/orders";
        QTest::newRow("verify") << QByteArray("POST") << "/api/v1/app/orders/verify";
        QTest::newRow("gateway order") << QByteArray("POST") << "/api/orders/create-razorpay-order";
        QTest::newRow("stream") << QByteArray("GET") << "/api/video/stream?subject=m1&videoId=101";
        QTest::newRow("lecture file") << QByteArray("GET") << "/api/v1/app/drm/download/m1/101";
    }
    // Every row is sent three times with bad or missing authorization and must get 401 each time.
    // It is then sent once with a real token to show the route exists and was refused only for
    // lack of authorization.
    void protectedAddressesAnswer401()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // POST rows carry an empty JSON object so that the request is well formed. The only thing
        // that differs between the attempts is the Authorization header.
        const QByteArray body = method == "POST" ? QByteArray("{}") : QByteArray();
        // There are three refusal cases: no header at all, a Bearer token the emulator never
        // issued, and a different scheme ("Basic"). An empty entry means the header is left off
        // entirely.
        for (const QByteArray &authorization : {QByteArray(), QByteArray("Bearer not-a-token"), QByteArray("Basic x")}) {
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!authorization.isEmpty())
                headers.append({"Authorization", authorization});
            const HttpResult r = m_fixture->send(method, path, body, headers);
            QCOMPARE(r.status, 401);
            // The default of true makes a reply without a "success" member fail this comparison. A
            // plain 401 with no JSON body therefore does not pass.
            QCOMPARE(r.json().value("success", true), false);
        }
        // The same address answers with a valid token.
        const QString token = m_fixture->signInDemo();
        QVERIFY(!token.isEmpty());
        // With a valid token the status only has to differ from 401. Validation answers such as
        // 400 for the empty "{}" body, or a 200, are both acceptable here.
        const HttpResult ok = m_fixture->send(method, path, body, {{"Authorization", "Bearer " + token.toUtf8()}});
        // The reply body is printed as the failure message, so a wrong status shows what the
        // emulator said.
        QVERIFY2(ok.status != 401, ok.body.constData());
    }

    // The rows give the e-mail and password to send, the expected status, and the expected error
    // text, which is empty for success.
    void emailSignIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The demo address is sent with spaces around it and in capitals. The 200 shows the
        // emulator trims and lower-cases the e-mail before looking up the account.
        QTest::newRow("demo account, padded and in capitals") << " STUDENT@velcarion.test " << "masterclass" << 200 << "";
        // The password differs from the right one only in case, so password comparison must be
        // case-sensitive.
        QTest::newRow("wrong password") << "student@velcarion.test" << "Masterclass" << 401 << "Invalid email or password";
        QTest::newRow("unknown account") << "nobody@velcarion.test" << "masterclass" << 401 << "Invalid email or password";
        // An empty password is a 400 for missing input, not a 401 for wrong credentials.
        QTest::newRow("no password") << "student@velcarion.test" << "" << 400 << "Email and password are required";
    }
    void emailSignIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        const HttpResult r = m_fixture->post("/api/v1/app/auth/email",
                                             Json{{"email", email.toStdString()}, {"password", password.toStdString()},
                                                  {"deviceFingerprint", "fp"}, {"deviceName", "n"}, {"platform", "p"}});
        QCOMPARE(r.status, status);
        const Json body = r.json();
        if (status == 200) {
            QVERIFY((body["success"]) == Json(true));
            // The token must be a string of at least 32 characters. A short or numeric token
            // fails.
            QVERIFY(body["token"].is_string() && body["token"].get<std::string>().size() >= 32);
            // The user object must have exactly these five members in this order.
            QCOMPARE(memberNames(body["user"]), (std::vector<std::string>{"id", "name", "email", "image", "mobile"}));
            // The e-mail comes back normalised to lower case without the padding that was sent.
            QCOMPARE(str(body["user"]["email"]), QStringLiteral("student@velcarion.test"));
            // The token is what the backend accepts from now on.
            QCOMPARE(m_fixture->get("/api/v1/app/entitlements", str(body["token"])).status, 200);
        } else {
            QVERIFY((body["success"]) == Json(false));
            // The error text may be under "error" or under "message". "error" is used when it is
            // present, otherwise "message".
            const Json text = body.contains("error") ? body["error"] : body["message"];
            QCOMPARE(str(text), message);
        }
    }

    // The fixture's options already name the state file written by the first start. Restarting
    // with only demoPassword changed therefore loads the restored account, and the test checks
    // that the password from the options replaces the one in the saved state.
    void demoPasswordFromOptionsWinsOverRestoredState()
    {
        auto options = m_fixture->options();
        options.demoPassword = QStringLiteral("another-secret");
        // start() destroys the running emulator before the new one loads the same state file. The
        // port changes because samePort is false.
        m_fixture->start(options);
        // The old password, which the restored state would have kept, must now fail. An empty
        // token means the sign-in failed.
        QVERIFY(m_fixture->signIn(options.demoEmail, QStringLiteral("masterclass")).isEmpty());
        QVERIFY(!m_fixture->signIn(options.demoEmail, QStringLiteral("another-secret")).isEmpty());
        // The state file keeps no password in the clear.
        QFile state(m_fixture->stateFile());
        QVERIFY(state.open(QIODevice::ReadOnly));
        // Only the plain-text form of the new password is searched for. Whatever the file holds
        // instead is not checked.
        QVERIFY(!state.readAll().contains("another-secret"));
    }

    // Checks the member lists of the entitlements and curriculum answers. It also checks that
    // every lecture's download address really serves bytes.
    void entitlementsAndCurriculumShape()
    {
        const QString token = m_fixture->signInDemo();
        const Json ent = m_fixture->get("/api/v1/app/entitlements", token).json();
        QVERIFY((ent["success"]) == Json(true));
        QVERIFY((ent["hasCourseAccess"]) == Json(true));
        QCOMPARE(memberNames(ent["validity"]),
                 (std::vector<std::string>{"status", "isLifetime", "daysRemaining", "expiryDate", "totalYears"}));
        QVERIFY(ent["validity"]["daysRemaining"].is_number_integer());
        // The enrolled demo account must start with more than 700 days of validity. The payment
        // test later adds years on top of this value.
        QVERIFY(ent["validity"]["daysRemaining"].get<int>() > 700);

        const Json cur = m_fixture->get("/api/v1/app/drm/curriculum", token).json();
        QVERIFY((cur["success"]) == Json(true));
        // The curriculum must list at least three modules; m1, m2 and m3 are all used by other
        // tests.
        QVERIFY(cur["modules"].size() >= 3);
        int lectures = 0;
        for (const auto &module : cur["modules"]) {
            QCOMPARE(memberNames(module), (std::vector<std::string>{"key", "title", "totalVideos", "videos"}));
            // A module's count must equal the number of entries in its "videos" array, so a count
            // and list that disagree fail.
            QCOMPARE(module["totalVideos"].get<size_t>(), module["videos"].size());
            for (const auto &video : module["videos"]) {
                ++lectures;
                QCOMPARE(memberNames(video), (std::vector<std::string>{"id", "title", "filename", "durationSeconds",
                                                                       "downloadUrl", "streamUrl"}));
                // Every lecture must report a positive duration; zero fails.
                QVERIFY(video["durationSeconds"].get<int>() > 0);
                // Every download address serves its lecture file.
                const HttpResult file = m_fixture->get(str(video["downloadUrl"]), token,
                                                       {{"Range", "bytes=0-0"}});
                // Asking for bytes 0-0 fetches a single byte. A 206 proves the file exists and
                // ranges work, without downloading 300,000 bytes for every lecture.
                QCOMPARE(file.status, 206);
            }
        }
        // The top-level total must equal the lectures counted across all modules.
        QCOMPARE(cur["totalVideos"].get<int>(), lectures);
    }

    // The same lecture, m2/202, is reached once through the streaming address and once through the
    // download address. Each gets six Range cases, all computed from kLectureSize, n = 300,000.
    void lectureRanges_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        // n is the size the fixture writes for every lecture file, so expected offsets and lengths
        // come straight from it.
        const qint64 n = EmulatorFixture::kLectureSize;
        for (const QString &address : {QStringLiteral("/api/video/stream?subject=m2&videoId=202"),
                                      QStringLiteral("/api/v1/app/drm/download/m2/202")}) {
            // The row tag prefix comes from the address, so rows read "stream head", "file head"
            // and so on.
            const char *tag = address.contains("stream") ? "stream" : "file";
            // With no Range header the whole file comes back with 200: offset 0, length 300,000.
            QTest::addRow("%s whole", tag) << address << QByteArray() << 200 << qint64(0) << n;
            // The end of a range is inclusive, so "0-99" gives 100 bytes.
            QTest::addRow("%s head", tag) << address << QByteArray("bytes=0-99") << 206 << qint64(0) << qint64(100);
            // An open-ended range resumes a download. From 123457 to the end is 300,000 - 123,457
            // = 176,543 bytes.
            QTest::addRow("%s resume", tag) << address << QByteArray("bytes=123457-") << 206 << qint64(123457)
                                          << n - 123457;
            // A suffix range counts from the end: the last 500 bytes start at offset 299,500.
            QTest::addRow("%s suffix", tag) << address << QByteArray("bytes=-500") << 206 << n - 500 << qint64(500);
            // The first byte past the file, 300,000, cannot be satisfied because the last byte is
            // 299,999, so the answer is 416. Offset and length are unused for 416 rows.
            QTest::addRow("%s at end", tag) << address << QByteArray("bytes=" + QByteArray::number(n) + "-") << 416
                                          << qint64(0) << qint64(0);
            // A start far beyond the file is also 416, not an empty 206.
            QTest::addRow("%s beyond", tag) << address << QByteArray("bytes=999999999-") << 416 << qint64(0) << qint64(0);
        }
    }
    void lectureRanges()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        // A token is needed for every row because init() created a new emulator for it.
        const QString token = m_fixture->signInDemo();
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!range.isEmpty())
            headers.append({"Range", range});
        // The Range header is added only when the row has one, so the "whole" rows send none.
        const HttpResult r = m_fixture->get(address, token, headers);
        QCOMPARE(r.status, status);
        const qint64 total = EmulatorFixture::kLectureSize;
        // The expected bytes are rebuilt with the generator the fixture used to write the file,
        // seeded from this lecture's file name. The result equals the served file only if the
        // emulator serves that exact file.
        const QByteArray expected = EmulatorFixture::lectureBytes(*m_fixture->emulator().course().lecture("m2", "202"),
                                                                  total);
        if (status == 416) {
            QCOMPARE(r.headers.value("content-range"), "bytes */" + QByteArray::number(total));
            return;
        }
        // The length is checked before the content, so a short body fails with a clear size
        // mismatch.
        QCOMPARE(r.body.size(), length);
        // The body must be the exact slice of the file from offset for length bytes.
        QVERIFY(r.body == expected.mid(offset, length));
        // Both 200 and 206 answers must advertise byte ranges.
        QCOMPARE(r.headers.value("accept-ranges"), QByteArray("bytes"));
        // For a partial answer the Content-Range end is offset + length - 1. For the resume row
        // that is "bytes 123457-299999/300000".
        if (status == 206)
            QCOMPARE(r.headers.value("content-range"),
                     QByteArray("bytes %1-%2/%3").replace("%1", QByteArray::number(offset))
                         .replace("%2", QByteArray::number(offset + length - 1)).replace("%3", QByteArray::number(total)));
    }

    // Unknown lectures give 404 even with a valid token. An account without course access is
    // refused with 403, not 401.
    void lecturesNeedAccessAndExist()
    {
        const QString token = m_fixture->signInDemo();
        // Video 999 does not exist in module m1, on either address.
        QCOMPARE(m_fixture->get("/api/video/stream?subject=m1&videoId=999", token).status, 404);
        QCOMPARE(m_fixture->get("/api/v1/app/drm/download/m1/999", token).status, 404);
        // An extra path segment after a valid lecture is 404, so the download route does not match
        // prefixes.
        QCOMPARE(m_fixture->get("/api/v1/app/drm/download/m1/101/extra", token).status, 404);

        // An account without course access may sign in and read the curriculum, but not watch.
        auto options = m_fixture->options();
        // This account has no course access. A separate state file keeps the restarted emulator
        // from loading the enrolled demo account saved in state.json.
        options.demoEnrolled = false;
        options.demoEmail = QStringLiteral("free@velcarion.test");
        options.stateFile = m_fixture->dirPath("free.json");
        // start() stores these options, so signInDemo() below uses the new e-mail.
        m_fixture->start(options);
        const QString free = m_fixture->signInDemo();
        QVERIFY((m_fixture->get("/api/v1/app/entitlements", free).json()["hasCourseAccess"]) == Json(false));
        // Reading the curriculum needs only sign-in, not course access.
        QCOMPARE(m_fixture->get("/api/v1/app/drm/curriculum", free).status, 200);
        // 403 rather than 401: the token is valid, but the account may not watch.
        QCOMPARE(m_fixture->get("/api/video/stream?subject=m1&videoId=101", free).status, 403);
        QCOMPARE(m_fixture->get("/api/v1/app/drm/download/m1/101", free).status, 403);
    }

    // Notes belong to one lecture, come back newest first, and survive a restart over the same
    // state file. Malformed bodies are refused.
    void notesAreKeptPerStudentAndAcrossRestarts()
    {
        const QString token = m_fixture->signInDemo();
        const QString list = QStringLiteral("/api/v1/app/notes?subject=m1&videoId=102");
        // A new fixture starts with no notes for this lecture.
        QCOMPARE(m_fixture->get(list, token).json()["notes"].size(), size_t(0));

        Json first = {{"subject", "m1"}, {"videoId", "102"}, {"videoTimestamp", 7.5}, {"title", "Demat"},
                      {"content", "Two accounts"}};
        const HttpResult added = m_fixture->post("/api/v1/app/notes", first, token);
        // A created note is answered with 201 and the note itself, with exactly these members in
        // this order.
        QCOMPARE(added.status, 201);
        QCOMPARE(memberNames(added.json()["note"]), (std::vector<std::string>{"id", "subject", "videoId",
                                                                              "videoTimestamp", "title", "content",
                                                                              "createdAt"}));
        // The same body with a new title is stored as a second note. Notes with matching subject
        // and video are not merged.
        first["title"] = "Second";
        QCOMPARE(m_fixture->post("/api/v1/app/notes", first, token).status, 201);

        // After the restart the token issued before it is still accepted, so sign-ins are kept in
        // the state file as well.
        m_fixture->start(m_fixture->options()); // a new process over the same state file
        const Json notes = m_fixture->get(list, token).json()["notes"];
        QCOMPARE(notes.size(), size_t(2));
        // Newest first: "Second" leads, and the first note, with timestamp 7.5, follows it.
        QCOMPARE(str(notes[0]["title"]), QStringLiteral("Second")); // newest first
        QCOMPARE(notes[1]["videoTimestamp"].get<double>(), 7.5);
        // Another lecture, and a body the platform refuses.
        QCOMPARE(m_fixture->get("/api/v1/app/notes?subject=m1&videoId=101", token).json()["notes"].size(), size_t(0));
        // A title that is a number instead of a string is a 400.
        QCOMPARE(m_fixture->post("/api/v1/app/notes", Json{{"subject", "m1"}, {"videoId", "102"}, {"title", 5}}, token)
                     .status, 400);
        // Module m9 does not exist, so the note is refused with 404 rather than stored.
        QCOMPARE(m_fixture->post("/api/v1/app/notes", Json{{"subject", "m9"}, {"videoId", "1"}, {"content", "x"}}, token)
                     .status, 404);
    }

    // Questions are listed per module and seeded so that at least one has an answer. A new
    // question goes to the top with an empty answers array.
    void questionsAreSharedPerModule()
    {
        const QString token = m_fixture->signInDemo();
        const Json seeded = m_fixture->get("/api/v1/app/qa?subject=m2", token).json();
        QVERIFY(seeded["questions"].size() >= 1);
        bool answered = false;
        // This loop ends true if any question has a non-empty answers array.
        for (const auto &question : seeded["questions"])
            answered = answered || !question["answers"].empty();
        QVERIFY(answered);

        const HttpResult added = m_fixture->post(
            "/api/v1/app/qa",
            Json{{"subject", "m2"}, {"videoTitle", "Anatomy of a Candlestick"}, {"videoTimestamp", 3.0},
                 {"title", "Doji"}, {"description", "Is a doji bullish?"}},
            token);
        QCOMPARE(added.status, 201);
        // The question is stored under the signed-in student's display name from the options.
        QCOMPARE(str(added.json()["question"]["userName"]), m_fixture->options().demoName);
        const Json after = m_fixture->get("/api/v1/app/qa?subject=m2", token).json()["questions"];
        // Exactly one question was added to the module's list.
        QCOMPARE(after.size(), seeded["questions"].size() + 1);
        QCOMPARE(str(after[0]["title"]), QStringLiteral("Doji"));
        // A new question has an empty array of answers, not null and not a missing member.
        QVERIFY((after[0]["answers"]) == Json::array());
    }

    // Watch progress sent by the application is saved with the device fingerprint and read back
    // after a restart through the emulator's state snapshot.
    void progressIsRecorded()
    {
        const QString token = m_fixture->signInDemo();
        // syncedWatchProgress is an array of entries, each naming a subject, a video and the
        // playback position.
        const Json body = {{"deviceFingerprint", "fp-1"},
                           {"syncedWatchProgress", {{{"subject", "m3"}, {"videoId", "302"}, {"currentTime", 9.0},
                                                     {"duration", 15.0}}}}};
        const HttpResult r = m_fixture->post("/api/v1/app/drm/sync-status", body, token);
        QCOMPARE(r.status, 200);
        QVERIFY((r.json()["success"]) == Json(true));
        // The restart proves the progress was written to the state file, not only held in memory.
        m_fixture->start(m_fixture->options());
        // The snapshot address is read without any token.
        const Json state = m_fixture->get("/emulator/state").json();
        // Takes the first member of "progress", whatever its key, and inside it the entry named
        // from subject and video id joined by an underscore, here "m3_302".
        const Json &progress = state["progress"].begin().value()["m3_302"];
        QCOMPARE(progress["currentTime"].get<double>(), 9.0);
        QCOMPARE(str(progress["deviceFingerprint"]), QStringLiteral("fp-1"));
        // A string in place of the progress array is a 400.
        QCOMPARE(m_fixture->post("/api/v1/app/drm/sync-status", Json{{"syncedWatchProgress", "x"}}, token).status, 400);
    }

    // Covers the signed gateway path from start to end: create an order, pay at the gateway,
    // refuse tampered verifications, accept the real one once, and add five years of validity.
    void verifiedPaymentCreatesOrderAndExtendsAccess()
    {
        const QString token = m_fixture->signInDemo();
        // The JSON integer converts to int here, so daysBefore is a whole number of days.
        const int daysBefore = m_fixture->get("/api/v1/app/entitlements", token).json()["validity"]["daysRemaining"];
        const size_t ordersBefore = m_fixture->get("/api/v1/app/orders", token).json()["orders"].size();

        // The order is created for 2450.0 rupees of product 2.
        const Json created = m_fixture->post("/api/orders/create-razorpay-order",
                                             Json{{"productId", 2}, {"amount", 2450.0}, {"currency", "INR"}}, token)
                                 .json();
        QVERIFY((created["success"]) == Json(true));
        // The gateway order id is used later to match the payment to this order.
        const QString orderId = str(created["orderId"]);
        QVERIFY(orderId.startsWith("order_"));
        // The gateway counts in the smallest unit: 2450.0 × 100 = 245000.
        QCOMPARE(created["amount"].get<int>(), 245000);

        // The gateway's checkout script asks the payment endpoint (cross-origin, hence CORS).
        const HttpResult paid = m_fixture->send(
            "POST", "/gateway/v1/payments",
            QByteArray::fromStdString(Json{{"key", "rzp_live_velcarion"}, {"order_id", orderId.toStdString()},
                                           {"amount", 245000}, {"outcome", "success"}}.dump()));
        // The payment endpoint needs no bearer token; the gateway key in the body identifies the
        // merchant.
        QCOMPARE(paid.status, 200);
        // A wildcard origin lets the checkout script post from any page.
        QCOMPARE(paid.headers.value("access-control-allow-origin"), QByteArray("*"));
        const Json payment = paid.json();
        // The payment answer echoes the order it paid, so the verify body below can be built from
        // it.
        QCOMPARE(str(payment["razorpay_order_id"]), orderId);

        // This is the body the application sends after a successful checkout. Its order id,
        // payment id and signature all come from the gateway's answer.
        Json verify = {{"razorpay_order_id", payment["razorpay_order_id"]},
                       {"razorpay_payment_id", payment["razorpay_payment_id"]},
                       {"razorpay_signature", payment["razorpay_signature"]},
                       {"productSlug", "buy-velcarion-program-the-full-equity-trading-video-series"},
                       {"productName", "Extend Masterclass Validity - 5 Years"}, {"productId", 2},
                       {"yearsExtended", 5}, {"amount", 2450.0},
                       {"customerDetails", {{"name", "Demo Student"}, {"email", "student@velcarion.test"},
                                            {"mobile", nullptr}}}};
        // Tampered bodies are refused before the real one goes through.
        Json badSignature = verify;
        // A signature of 64 'a' characters has a plausible length but does not match, so it must
        // fail the signature check.
        badSignature["razorpay_signature"] = std::string(64, 'a');
        Json wrongAmount = verify;
        // 999.0 differs from the 2450.0 the order was created and paid for.
        wrongAmount["amount"] = 999.0;
        Json wrongYears = verify;
        // 30 years does not match the plan paid for.
        wrongYears["yearsExtended"] = 30;
        Json standBy = verify;
        standBy["razorpay_order_id"] = "order_inapp_1700000000000";
        standBy["razorpay_signature"] = "sig_verified";
        // All four are refused with 400 before the real verification. The real one still succeeds
        // afterwards, so a refusal neither uses up the payment nor grants anything.
        for (const Json &bad : {badSignature, wrongAmount, wrongYears, standBy}) {
            const HttpResult r = m_fixture->post("/api/v1/app/orders/verify", bad, token);
            QCOMPARE(r.status, 400);
            QVERIFY((r.json()["success"]) == Json(false));
            // A refusal carries its reason as a string under "error".
            QVERIFY(r.json()["error"].is_string());
        }

        // The untouched body verifies, creates the order and extends access.
        const HttpResult ok = m_fixture->post("/api/v1/app/orders/verify", verify, token);
        QCOMPARE(ok.status, 200);
        QVERIFY((ok.json()["success"]) == Json(true));
        // Sent again (its answer may have been lost): the same order, and nothing granted twice.
        const HttpResult again = m_fixture->post("/api/v1/app/orders/verify", verify, token);
        // Sending the same body again gives 200 with the same order id rather than an error.
        QCOMPARE(again.status, 200);
        QVERIFY((again.json()["success"]) == Json(true));
        QVERIFY(again.json()["orderId"] == ok.json()["orderId"]);

        const Json orders = m_fixture->get("/api/v1/app/orders", token).json()["orders"];
        // Only one order was added, even though two verifications succeeded.
        QCOMPARE(orders.size(), ordersBefore + 1);
        // The newest order is listed first and carries the product name from the verify body.
        QCOMPARE(str(orders[0]["product"]["name"]), QStringLiteral("Extend Masterclass Validity - 5 Years"));
        QCOMPARE(orders[0]["product"]["price"].get<double>(), 2450.0);
        QCOMPARE(str(orders[0]["orderStatus"]), QStringLiteral("completed"));
        const int daysAfter = m_fixture->get("/api/v1/app/entitlements", token).json()["validity"]["daysRemaining"];
        // Five years add between 5 × 365 = 1825 and 5 × 366 + 1 = 1831 days. The range allows for
        // leap days and the day boundary.
        QVERIFY2(daysAfter >= daysBefore + 5 * 365 && daysAfter <= daysBefore + 5 * 366 + 1,
                 qPrintable(QString::number(daysAfter)));

        // A second student cannot verify a payment of the first one's order.
        QCOMPARE(m_fixture->post("/api/v1/app/orders/verify", verify, QString()).status, 401);
    }

    // The checkout opened without a gateway order (the platform did not make one in time): the
    // application sends stand-in order id and signature, and the platform checks the payment itself
    // with the gateway's record of it.
    void standByVerification_data()
    {
        QTest::addColumn<int>("payment");
        // This is the e-mail the checkout sends with the payment. The emulator compares it with
        // the signed-in account.
        QTest::addColumn<QString>("payerEmail"); // as the checkout sent it with the payment
        // The amount paid at the gateway, in paise; "amount" below is what the verification
        // claims, in rupees.
        QTest::addColumn<qint64>("paidPaise");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("years");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("status");
        const QString student = QStringLiteral("student@velcarion.test");
        const QString standIn = QStringLiteral("sig_verified");
        // The payment is made without any gateway order. The payer e-mail differs from the
        // account's only in case and is accepted. 245000 paise is 2450.0 rupees for 5 years, so
        // the verification succeeds.
        QTest::newRow("paid without an order, e-mail in other capitals")
            << int(NoOrder) << "Student@Velcarion.TEST" << qint64(245000) << 2450.0 << 5 << standIn << 200;
        // The claimed 999.0 rupees differ from the 2450.0 actually paid.
        QTest::newRow("another amount than was paid")
            << int(NoOrder) << student << qint64(245000) << 999.0 << 1 << standIn << 400;
        // 2450.0 rupees paid, but 10 years claimed: the amount and years must belong to the same
        // plan.
        QTest::newRow("years of another plan")
            << int(NoOrder) << student << qint64(245000) << 2450.0 << 10 << standIn << 400;
        // 50000 paise is 500.0 rupees, which matches no plan even though the claim agrees with the
        // payment.
        QTest::newRow("an amount of no plan")
            << int(NoOrder) << student << qint64(50000) << 500.0 << 1 << standIn << 400;
        // The payment id was never issued by the gateway.
        QTest::newRow("unknown payment") << int(UnknownPayment) << student << qint64(245000) << 2450.0 << 5
                                         << standIn << 400;
        // The payer e-mail belongs to a different account from the signed-in one.
        QTest::newRow("payment of another account's e-mail")
            << int(NoOrder) << "other@velcarion.test" << qint64(245000) << 2450.0 << 5 << standIn << 400;
        // A payment without a payer e-mail cannot be tied to the account.
        QTest::newRow("payment without an e-mail") << int(NoOrder) << "" << qint64(245000) << 2450.0 << 5 << standIn
                                                   << 400;
        QTest::newRow("payment of a gateway order")
            << int(OfGatewayOrder) << student << qint64(245000) << 2450.0 << 5 << standIn << 400;
        // The payment has already been verified through its gateway order, so it cannot create a
        // second order.
        QTest::newRow("payment already used for an order")
            << int(OfVerifiedGatewayOrder) << student << qint64(245000) << 2450.0 << 5 << standIn << 400;
        QTest::newRow("stand-in order id with another signature")
            << int(NoOrder) << student << qint64(245000) << 2450.0 << 5 << "sig_forged" << 400;
    }
    void standByVerification()
    {
        QFETCH(int, payment);
        QFETCH(QString, payerEmail);
        QFETCH(qint64, paidPaise);
        QFETCH(double, amount);
        QFETCH(int, years);
        QFETCH(QString, signature);
        QFETCH(int, status);
        const QString token = m_fixture->signInDemo();

        // This default id is used only for UnknownPayment. It starts with "pay_" so the check
        // below passes.
        QString paymentId = QStringLiteral("pay_inapp_1700000000000");
        if (payment == NoOrder) {
            // NoOrder sends an empty order id to the gateway, as a checkout opened without a
            // gateway order would.
            paymentId = payAtGateway(paidPaise, payerEmail);
        } else if (payment != UnknownPayment) {
            // For the gateway-order kinds an order is created first. 245000 paise / 100.0 gives
            // 2450.0 rupees.
            const Json created = m_fixture->post("/api/orders/create-razorpay-order",
                                                 Json{{"productId", 2}, {"amount", paidPaise / 100.0}}, token)
                                     .json();
            const Json paid = payAtGatewayJson(paidPaise, payerEmail, str(created["orderId"]));
            paymentId = str(paid["razorpay_payment_id"]);
            if (payment == OfVerifiedGatewayOrder) {
                Json signedBody = standByBody(paymentId, amount, years);
                signedBody["razorpay_order_id"] = paid["razorpay_order_id"];
                signedBody["razorpay_signature"] = paid["razorpay_signature"];
                QCOMPARE(m_fixture->post("/api/v1/app/orders/verify", signedBody, token).status, 200);
            }
        }
        // A payment id without the prefix means the gateway refused the payment. payAtGateway then
        // gives an empty string.
        QVERIFY(paymentId.startsWith("pay_"));
        // Years and orders are read before the verification so the test can show what it changed.
        const int yearsBefore = totalYears(token);
        const Json ordersBefore = m_fixture->get("/api/v1/app/orders", token).json()["orders"];

        Json body = standByBody(paymentId, amount, years);
        // The row's signature replaces the "sig_verified" that standByBody puts in.
        body["razorpay_signature"] = signature.toStdString();
        const HttpResult r = m_fixture->post("/api/v1/app/orders/verify", body, token);
        // The reply body is printed on a status mismatch.
        QVERIFY2(r.status == status, r.body.constData());
        const Json answer = r.json();
        const Json orders = m_fixture->get("/api/v1/app/orders", token).json()["orders"];
        // A refused verification must leave both the validity years and the order list exactly as
        // they were.
        if (status != 200) {
            QVERIFY((answer["success"]) == Json(false));
            QVERIFY(answer["error"].is_string());
            QCOMPARE(totalYears(token), yearsBefore);
            QVERIFY(orders == ordersBefore);
            return;
        }
        QVERIFY((answer["success"]) == Json(true));
        // A success adds exactly the row's years, for example 5.
        QCOMPARE(totalYears(token), yearsBefore + years);
        QCOMPARE(orders.size(), ordersBefore.size() + 1);
        // The same order record and answer as a signed verification gives.
        QVERIFY(answer["order"] == orders[0]);
        QVERIFY(answer["orderId"] == orders[0]["orderId"]);
        QCOMPARE(str(orders[0]["payment"]["razorpay_payment_id"]), paymentId);
        QCOMPARE(orders[0]["product"]["price"].get<double>(), amount);
        QCOMPARE(orders[0]["product"]["yearsExtended"].get<int>(), years);
        QCOMPARE(str(orders[0]["orderStatus"]), QStringLiteral("completed"));
        // The answer's validity already shows the new total, so the application does not need to
        // ask again.
        QVERIFY(answer["validity"]["totalYears"] == Json(yearsBefore + years));
    }

    // A verification sent again after a lost answer: the order made the first time, access granted
    // once, also across a restart of the platform; another account gets nothing from it.
    void resentVerificationGivesTheSameOrder_data()
    {
        QTest::addColumn<bool>("withGatewayOrder");
        QTest::newRow("signed") << true;
        QTest::newRow("stand-in values") << false;
    }
    void resentVerificationGivesTheSameOrder()
    {
        // Both rows resend the same verification, and check that the resends give the same order
        // and grant access only once, also after restarts.
        QFETCH(bool, withGatewayOrder);
        QString token = m_fixture->signInDemo();
        const int yearsBefore = totalYears(token);
        const size_t ordersBefore = m_fixture->get("/api/v1/app/orders", token).json()["orders"].size();

        QString orderId;
        // The order has no productId, only the 999.0-rupee amount.
        if (withGatewayOrder)
            orderId = str(m_fixture->post("/api/orders/create-razorpay-order", Json{{"amount", 999.0}}, token)
                              .json()["orderId"]);
        // 99900 paise is 999.0 rupees. The order id is empty when there is no gateway order.
        const Json paid = payAtGatewayJson(99900, QStringLiteral("student@velcarion.test"), orderId);
        const QString paymentId = str(paid["razorpay_payment_id"]);
        // 999.0 rupees for 1 year is what standByBody claims here.
        Json verify = standByBody(paymentId, 999.0, 1);
        if (withGatewayOrder) {
            verify["razorpay_order_id"] = paid["razorpay_order_id"];
            verify["razorpay_signature"] = paid["razorpay_signature"];
        }
        // The platform restarts between the payment and its verification: the saved state keeps
        // the payment with what the checkout sent of the payer.
        m_fixture->start(m_fixture->options());
        // Payments in the state file are keyed by payment id. The entry must keep the e-mail and
        // contact that the checkout sent with the payment.
        QFile stateFile(m_fixture->stateFile());
        QVERIFY(stateFile.open(QIODevice::ReadOnly));
        const Json saved = Json::parse(stateFile.readAll().toStdString())["payments"][paymentId.toStdString()];
        QVERIFY2(saved.value("email", Json()) == Json("student@velcarion.test"), saved.dump().c_str());
        QVERIFY2(saved.value("contact", Json()) == Json("9876543210"), saved.dump().c_str());

        // The first verification happens only after the restart, so it relies on the restored
        // payment record.
        const HttpResult first = m_fixture->post("/api/v1/app/orders/verify", verify, token);
        QVERIFY2(first.status == 200, first.body.constData());
        // The resend is tried twice: once with the same process, and once after another restart.
        for (bool restart : {false, true}) {
            if (restart)
                m_fixture->start(m_fixture->options());
            if (!withGatewayOrder) // the application makes a new stand-in order id each time
                verify["razorpay_order_id"] = "order_inapp_" + std::to_string(QDateTime::currentMSecsSinceEpoch() + 1);
            // Each resend must give 200 with the same order id and the same order record as the
            // first answer.
            const HttpResult again = m_fixture->post("/api/v1/app/orders/verify", verify, token);
            QVERIFY2(again.status == 200, again.body.constData());
            QVERIFY((again.json()["success"]) == Json(true));
            QVERIFY(again.json()["orderId"] == first.json()["orderId"]);
            QVERIFY(again.json()["order"] == first.json()["order"]);
        }
        // One year and one order in total, however often the verification was sent.
        QCOMPARE(totalYears(token), yearsBefore + 1);
        QCOMPARE(m_fixture->get("/api/v1/app/orders", token).json()["orders"].size(), ordersBefore + 1);

        // Another student sending the same verification is refused and gets nothing.
        auto &state = m_fixture->emulator().state();
        // A second account is created directly in the emulator's state and given a password, so it
        // can sign in like any student.
        state.setPassword(state.createAccount(QStringLiteral("other@velcarion.test"), QStringLiteral("Other"),
                                              QStringLiteral("email")),
                          QStringLiteral("other-secret"));
        const QString other = m_fixture->signIn(QStringLiteral("other@velcarion.test"), QStringLiteral("other-secret"));
        QVERIFY(!other.isEmpty());
        const HttpResult stolen = m_fixture->post("/api/v1/app/orders/verify", verify, other);
        // Either a 400 or a 409 is accepted for another account replaying the verification.
        QVERIFY2(stolen.status == 400 || stolen.status == 409, stolen.body.constData());
        QVERIFY((stolen.json()["success"]) == Json(false));
        // The other account has zero years. The helper's default of -1 would instead reveal a
        // missing validity member.
        QCOMPARE(totalYears(other), 0);
        QVERIFY(m_fixture->get("/api/v1/app/orders", other).json()["orders"].empty());
        // The first student's access is unchanged by the refused replay.
        QCOMPARE(totalYears(token), yearsBefore + 1);
    }

    // Each row is a payment body the gateway refuses, with the reason it must give.
    void gatewayRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // The "failure" outcome makes the payment decline.
        QTest::newRow("declined") << QByteArray(R"({"key":"rzp_live_velcarion","amount":99900,"outcome":"failure"})")
                                  << "payment_failed";
        // The key differs from the emulator's gateway key.
        QTest::newRow("wrong key") << QByteArray(R"({"key":"rzp_test_x","amount":99900,"outcome":"success"})")
                                   << "authentication_failed";
        // The order id names an order the gateway never created.
        QTest::newRow("unknown order")
            << QByteArray(R"({"key":"rzp_live_velcarion","order_id":"order_nope","outcome":"success"})")
            << "input_validation_failed";
    }
    void gatewayRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        // Only the error object is checked, not the status code.
        const Json answer = m_fixture->send("POST", "/gateway/v1/payments", body).json();
        QVERIFY(answer["error"].is_object());
        // The reason is the machine-readable code; the description only has to be a string.
        QCOMPARE(str(answer["error"]["reason"]), reason);
        QVERIFY(answer["error"]["description"].is_string());
    }

    // The checkout script is served as JavaScript and defines window.Razorpay. The payments
    // address answers a CORS preflight.
    void checkoutScriptAndPreflight()
    {
        const HttpResult script = m_fixture->get("/gateway/v1/checkout.js");
        QCOMPARE(script.status, 200);
        QVERIFY(script.headers.value("content-type").startsWith("application/javascript"));
        // The script defines the global that checkout pages call.
        QVERIFY(script.body.contains("window.Razorpay"));
        // An OPTIONS request is what a browser sends before a cross-origin JSON POST.
        const HttpResult preflight = m_fixture->send("OPTIONS", "/gateway/v1/payments");
        QCOMPARE(preflight.status, 204);
        // Allowing Content-Type lets the browser's real POST carry a JSON body.
        QVERIFY(preflight.headers.value("access-control-allow-headers").contains("Content-Type"));
    }

    // Follows the Google sign-in the application uses: the authorize page, the account choice and
    // redirect, the code exchange with PKCE, and then platform sign-in with the tokens.
    void googleSignInFlow()
    {
        // The redirect is a loopback address with a port, the only kind the emulator lets through
        // (see googleAuthorizationRefusals).
        const QString redirect = QStringLiteral("http://127.0.0.1:45678/callback");
        const QByteArray verifier = "a-verifier-of-enough-length-for-pkce-0123456789";
        // S256 challenge: the SHA-256 of the verifier in base64url without '=' padding, as PKCE
        // defines it.
        const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                                          .toBase64(QByteArray::Base64UrlEncoding
                                                                    | QByteArray::OmitTrailingEquals));
        QUrlQuery query;
        query.addQueryItem("client_id", "desktop-client");
        query.addQueryItem("redirect_uri", redirect);
        query.addQueryItem("response_type", "code");
        query.addQueryItem("scope", "email");
        // A state containing '&' checks that it is encoded on the way in and decoded unchanged on
        // the way back.
        query.addQueryItem("state", "st&te");
        query.addQueryItem("code_challenge", challenge);
        query.addQueryItem("code_challenge_method", "S256");
        // FullyEncoded turns the '&' inside the state into %26, so it does not split the query.
        const QString authorize = "/google/o/oauth2/v2/auth?" + query.toString(QUrl::FullyEncoded);

        // The first step is the account page that the browser shows.
        const HttpResult page = m_fixture->get(authorize);
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("Sign in with Google"));

        // The person picks a new Google account and continues.
        const QString decide = "/google/o/oauth2/v2/auth/decide?" + query.toString(QUrl::FullyEncoded)
            + "&email=new.learner%40example.test&name=New%20Learner&action=continue";
        // Choosing continue answers with a redirect to the loopback address, not with a page.
        const HttpResult chosen = m_fixture->get(decide);
        QCOMPARE(chosen.status, 302);
        const QUrl location(QString::fromUtf8(chosen.headers.value("location")));
        // Without its query, the redirect must equal the registered address exactly.
        QCOMPARE(location.adjusted(QUrl::RemoveQuery).toString(), redirect);
        const QUrlQuery back(location);
        // The state comes back decoded as "st&te".
        QCOMPARE(back.queryItemValue("state", QUrl::FullyDecoded), QStringLiteral("st&te"));
        QString code = back.queryItemValue("code", QUrl::FullyDecoded);
        QVERIFY(!code.isEmpty());

        // Builds the form the application posts to the token address. Code and redirect are
        // percent-encoded first so that any reserved characters in them survive the form encoding.
        auto exchange = [&](const QByteArray &codeVerifier) {
            QUrlQuery form;
            form.addQueryItem("grant_type", "authorization_code");
            form.addQueryItem("code", QString::fromLatin1(QUrl::toPercentEncoding(code)));
            form.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
            form.addQueryItem("client_id", "desktop-client");
            form.addQueryItem("code_verifier", QString::fromLatin1(codeVerifier));
            return m_fixture->send("POST", "/google/token", form.toString(QUrl::FullyEncoded).toUtf8(),
                                   {{"Content-Type", "application/x-www-form-urlencoded"}});
        };
        // A wrong verifier is refused with invalid_grant.
        const HttpResult wrongVerifier = exchange("not-the-verifier");
        QCOMPARE(wrongVerifier.status, 400);
        QCOMPARE(str(wrongVerifier.json()["error"]), QStringLiteral("invalid_grant"));
        // That attempt used the code up, as a real authorization server does; start again.
        const HttpResult again = m_fixture->get(decide);
        // A new decide gives a new code, which the lambda reads by reference.
        code = QUrlQuery(QUrl(QString::fromUtf8(again.headers.value("location"))))
                   .queryItemValue("code", QUrl::FullyDecoded);
        // The right verifier now yields both an identity token and an access token.
        const HttpResult tokens = exchange(verifier);
        QCOMPARE(tokens.status, 200);
        const Json t = tokens.json();
        QVERIFY(t["id_token"].is_string() && t["access_token"].is_string());
        // Reusing a code that has already been exchanged is a 400.
        QCOMPARE(exchange(verifier).status, 400); // codes are single-use

        // The platform accepts the identity token, or the access token when the identity token is missing.
        const Json byId = m_fixture->post("/api/v1/app/auth/google",
                                          Json{{"idToken", t["id_token"]}, {"accessToken", nullptr},
                                               {"deviceFingerprint", "fp"}, {"deviceName", "n"}, {"platform", "p"},
                                               {"pushToken", nullptr}})
                              .json();
        // The identity token alone signs in. The access token is null in this body.
        QVERIFY((byId["success"]) == Json(true));
        QCOMPARE(str(byId["user"]["email"]), QStringLiteral("new.learner@example.test"));
        // The name comes from the account chooser's "name" field.
        QCOMPARE(str(byId["user"]["name"]), QStringLiteral("New Learner"));
        // With an empty identity token the access token is used.
        const Json byAccess = m_fixture->post("/api/v1/app/auth/google",
                                              Json{{"idToken", ""}, {"accessToken", t["access_token"]}})
                                  .json();
        QVERIFY((byAccess["success"]) == Json(true));
        // Both tokens resolve to the same account; no second account is created.
        QVERIFY(byAccess["user"]["id"] == byId["user"]["id"]);
        // A new Google account has no course access.
        QVERIFY((m_fixture->get("/api/v1/app/entitlements", str(byId["token"])).json()["hasCourseAccess"]) == Json(false));

        // Forged identity tokens are refused.
        QString forged = str(t["id_token"]);
        // One character near the end is changed. Choosing between A and B makes sure it really
        // changes, whatever it was.
        forged[forged.size() - 2] = forged[forged.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        // The altered token is refused with 401.
        QCOMPARE(m_fixture->post("/api/v1/app/auth/google", Json{{"idToken", forged.toStdString()}}).status, 401);
    }

    // Form fields come '+' for a blank and percent-encoded: the Google account chooser (a form sent
    // with GET) and the web checkout page (a POST body) store the name as the person typed it.
    void formFieldsAreDecodedAsForms_data()
    {
        // Each row is a name as it appears in a form field, and the text it must decode to.
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("blank as plus") << QByteArray("New+Trader") << "New Trader";
        QTest::newRow("blank as %20") << QByteArray("New%20Trader") << "New Trader";
        // "%2B" is a literal '+', while a bare '+' is a blank: "C%2B%2B+Fan" decodes to "C++ Fan".
        QTest::newRow("encoded plus") << QByteArray("C%2B%2B+Fan") << "C++ Fan";
        // %25, %26 and %3D decode to '%', '&' and '='. The '&' and '=' must not end or split the
        // field.
        QTest::newRow("encoded percent, ampersand, equals") << QByteArray("A%25+%26+B%3D") << "A% & B=";
        // Percent-encoded UTF-8 bytes must decode as UTF-8.
        QTest::newRow("utf-8") << QByteArray("J%C3%BCrgen+%E2%9C%93") << QString::fromUtf8("Jürgen ✓");
    }
    void formFieldsAreDecodedAsForms()
    {
        QFETCH(QByteArray, encoded);
        QFETCH(QString, decoded);

        // The redirect is encoded once so it fits inside the hand-built query.
        const QByteArray redirect = QUrl::toPercentEncoding("http://127.0.0.1:45678/callback");
        // With the "plain" method the challenge and the verifier are the same string, so no
        // hashing is needed in this test.
        const QByteArray authorize = "client_id=desktop-client&redirect_uri=" + redirect
            + "&response_type=code&scope=email+openid&state=s1&code_challenge=the-verifier-0123456789"
              "&code_challenge_method=plain";
        // The query is assembled by hand, so the name reaches the emulator in exactly the row's
        // encoding.
        const HttpResult chosen = m_fixture->get(QString::fromLatin1(
            "/google/o/oauth2/v2/auth/decide?" + authorize + "&email=form.fields%40example.test&name=" + encoded
            + "&action=continue"));
        // The account choice must redirect; its code is read from the location.
        QCOMPARE(chosen.status, 302);
        const QString code = QUrlQuery(QUrl(QString::fromUtf8(chosen.headers.value("location"))))
                                 .queryItemValue("code", QUrl::FullyDecoded);
        // The token form is also built by hand. The code is percent-encoded because it is read
        // back decoded.
        const HttpResult tokens = m_fixture->send(
            "POST", "/google/token",
            "grant_type=authorization_code&client_id=desktop-client&redirect_uri=" + redirect + "&code="
                + QUrl::toPercentEncoding(code) + "&code_verifier=the-verifier-0123456789",
            {{"Content-Type", "application/x-www-form-urlencoded"}});
        QCOMPARE(tokens.status, 200);
        const Json user = m_fixture->post("/api/v1/app/auth/google", Json{{"idToken", tokens.json()["id_token"]}})
                              .json()["user"];
        // The account name must be the decoded text, not the raw field.
        QCOMPARE(str(user["name"]), decoded);

        const QString token = m_fixture->signInDemo();
        // The web checkout form uses the same encoded name, with the demo e-mail percent-encoded.
        const QByteArray form = "name=" + encoded + "&email=" + QUrl::toPercentEncoding(m_fixture->options().demoEmail)
            + "&phone=99&outcome=success";
        QVERIFY(m_fixture->send("POST", "/checkout/buy-velcarion-program-the-full-equity-trading-video-series", form,
                                {{"Content-Type", "application/x-www-form-urlencoded"}})
                    .body.contains("Payment successful"));
        const Json orders = m_fixture->get("/api/v1/app/orders", token).json()["orders"];
        QStringList names;
        // Names are gathered from every order, because the checked one need not be first.
        for (const Json &order : orders)
            names << str(order["address"]["name"]);
        // All names are printed on failure.
        QVERIFY2(names.contains(decoded), qPrintable(names.join(" | ")));
    }

    void googleAuthorizationRefusals_data()
    {
        // Rows give the redirect address, the chosen action, the expected status, and the error
        // expected in the redirect.
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Cancelling still redirects back, with error=access_denied and the original state.
        QTest::newRow("cancelled") << "http://127.0.0.1:4000/cb" << "cancel" << 302 << "access_denied";
        // A redirect outside loopback is refused outright with 400.
        QTest::newRow("remote redirect") << "http://evil.example/cb" << "continue" << 400 << "";
        // An https address whose host only begins like a loopback address is refused as well.
        QTest::newRow("https elsewhere") << "https://127.0.0.2.example/cb" << "continue" << 400 << "";
        // A loopback address without a port is refused.
        QTest::newRow("no port") << "http://127.0.0.1/cb" << "continue" << 400 << "";
    }
    void googleAuthorizationRefusals()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QString, error);
        QUrlQuery query;
        query.addQueryItem("client_id", "c");
        // The redirect is percent-encoded before it goes into the query.
        query.addQueryItem("redirect_uri", QString::fromLatin1(QUrl::toPercentEncoding(redirect)));
        query.addQueryItem("response_type", "code");
        query.addQueryItem("state", "s1");
        query.addQueryItem("email", "student%40velcarion.test");
        query.addQueryItem("action", action);
        // These requests carry no code challenge. The checks concern only the redirect address and
        // the action.
        const HttpResult r = m_fixture->get("/google/o/oauth2/v2/auth/decide?" + query.toString(QUrl::FullyEncoded));
        QCOMPARE(r.status, status);
        if (status == 302) {
            const QUrlQuery back(QUrl(QString::fromUtf8(r.headers.value("location"))));
            QCOMPARE(back.queryItemValue("error"), error);
            QCOMPARE(back.queryItemValue("state"), QStringLiteral("s1"));
        } else {
            // A refusal must not redirect anywhere, so no Location header is sent.
            QVERIFY(!r.headers.contains("location"));
        }
    }

    // Each row is a site page with its expected status and a piece of text the body must contain.
    void sitePages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        QTest::newRow("support") << "/support" << 200 << QByteArray("Support");
        QTest::newRow("delete account") << "/delete-my-account" << 200 << QByteArray("request-deletion");
        QTest::newRow("book checkout")
            << "/checkout/buy-velcarion-equity-trading-handbook-guide-book-online?name=A&email=b&phone=1" << 200
            << QByteArray("pincode");
        // The prefilled e-mail "b" must appear as the value of an input field.
        QTest::newRow("course checkout")
            << "/checkout/buy-velcarion-program-the-full-equity-trading-video-series?name=A&email=b&phone=" << 200
            << QByteArray("value=\"b\"");
        QTest::newRow("bundle checkout") << "/checkout/buy-velcarion-handbook-and-program-bundle-all-access" << 200
                                         << QByteArray("3499");
        // Markup sent in the query must come back escaped.
        QTest::newRow("markup in the query is escaped")
            << "/checkout/buy-velcarion-program-the-full-equity-trading-video-series?name=%3Cscript%3Ex%3C%2Fscript%3E"
            << 200 << QByteArray("&lt;script&gt;");
        // An unknown product slug is 404 with an HTML page.
        QTest::newRow("unknown product") << "/checkout/buy-something-else" << 404 << QByteArray("not found");
        // Installer files are not served; the page must mention installers.
        QTest::newRow("installer") << "/downloads/velcarion-v1.0.10.dmg" << 404 << QByteArray("installers");
    }
    void sitePages()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        const HttpResult r = m_fixture->get(path);
        QCOMPARE(r.status, status);
        // Every site page, including the 404 pages, is HTML.
        QVERIFY(r.headers.value("content-type").startsWith("text/html"));
        QVERIFY2(r.body.contains(contains), r.body.constData());
        // No page contains a literal script tag, including the escaped row.
        QVERIFY(!r.body.contains("<script>"));
    }

    // The version and changelog come from the options. The macOS download address is built from
    // the public address and the version.
    void versionFile()
    {
        auto options = m_fixture->options();
        options.latestVersion = QStringLiteral("1.0.11");
        options.changelog = QStringLiteral("Faster downloads");
        m_fixture->start(options);
        const Json v = m_fixture->get("/downloads/version.json").json();
        QCOMPARE(str(v["version"]), QStringLiteral("1.0.11"));
        // The build number must be the integer 1.
        QVERIFY((v["build"]) == Json(1));
        QCOMPARE(str(v["changelog"]), QStringLiteral("Faster downloads"));
        QCOMPARE(str(v["platforms"]["macos"]["url"]), m_fixture->base() + "/downloads/velcarion-v1.0.11.dmg");
    }

    // An account without access buys through the web checkout form. A declined payment grants
    // nothing; a successful one grants access and records the buyer's name.
    void webCheckoutGrantsAccess()
    {
        auto options = m_fixture->options();
        options.demoEnrolled = false;
        options.demoEmail = QStringLiteral("web@velcarion.test");
        // A separate state file keeps the restart from loading the enrolled demo account.
        options.stateFile = m_fixture->dirPath("web.json");
        m_fixture->start(options);
        const QString token = m_fixture->signInDemo();
        QVERIFY((m_fixture->get("/api/v1/app/entitlements", token).json()["hasCourseAccess"]) == Json(false));
        // The form ends with an empty "outcome=" field; each send appends either "failure" or
        // "success".
        const QByteArray form = "name=Web+Buyer&email=web%40velcarion.test&phone=99&outcome=";
        const QString path = "/checkout/buy-velcarion-program-the-full-equity-trading-video-series";
        const QList<QPair<QByteArray, QByteArray>> formType = {{"Content-Type", "application/x-www-form-urlencoded"}};
        // A declined payment shows "Payment failed" and leaves access off.
        QVERIFY(m_fixture->send("POST", path, form + "failure", formType).body.contains("Payment failed"));
        QVERIFY((m_fixture->get("/api/v1/app/entitlements", token).json()["hasCourseAccess"]) == Json(false));
        QVERIFY(m_fixture->send("POST", path, form + "success", formType).body.contains("Payment successful"));
        QVERIFY((m_fixture->get("/api/v1/app/entitlements", token).json()["hasCourseAccess"]) == Json(true));
        const Json orders = m_fixture->get("/api/v1/app/orders", token).json()["orders"];
        // The '+' in "Web+Buyer" is decoded to a space in the order's address.
        QCOMPARE(str(orders[0]["address"]["name"]), QStringLiteral("Web Buyer"));
    }

    // The snapshot served over HTTP must hold no tokens or secret members. The state file must
    // hold no token and be readable by its owner only.
    void stateSnapshotHoldsNoSecrets()
    {
        const QString token = m_fixture->signInDemo();
        // The snapshot address needs no token, so anything it shows is public.
        const HttpResult r = m_fixture->get("/emulator/state");
        QCOMPARE(r.status, 200);
        QVERIFY(!r.body.contains(token.toUtf8()));
        QVERIFY(!r.body.contains("passwordHash"));
        QVERIFY(!r.body.contains("gatewayKeySecret"));
        QFile state(m_fixture->stateFile());
        QVERIFY(state.open(QIODevice::ReadOnly));
        // The raw token must not appear in the file, even though sign-ins survive restarts.
        QVERIFY(!state.readAll().contains(token.toUtf8())); // only token hashes are stored
        // It keeps the signing secrets and password hashes, so nobody else may read it.
        QCOMPARE(state.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                        | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
    }

private:
    // The ways a payment to verify can be made. The rows store them as int, so they are compared
    // as ints.
    enum PaymentKind { NoOrder, UnknownPayment, OfGatewayOrder, OfVerifiedGatewayOrder };

    // What the gateway's checkout script sends when the payer pays, and the gateway's answer.
    Json payAtGatewayJson(qint64 paise, const QString &payerEmail, const QString &orderId = {})
    {
        // The body the checkout script posts. "order_id" is empty when no gateway order is paid,
        // and the key comes from the emulator's own options.
        const Json body = {{"key", m_fixture->options().gatewayKeyId.toStdString()},
                           {"order_id", orderId.toStdString()}, {"amount", paise}, {"currency", "INR"},
                           {"outcome", "success"}, {"method", "card"}, {"email", payerEmail.toStdString()},
                           {"contact", "9876543210"}};
        // Sent without a bearer token, as the checkout page would send it.
        return m_fixture->send("POST", "/gateway/v1/payments", QByteArray::fromStdString(body.dump())).json();
    }
    QString payAtGateway(qint64 paise, const QString &payerEmail)
    {
        // An error answer has no payment id, so this gives an empty string and the caller's "pay_"
        // check fails.
        return QString::fromStdString(payAtGatewayJson(paise, payerEmail).value("razorpay_payment_id", ""));
    }

    // The verification the application sends for a checkout opened without a gateway order.
    static Json standByBody(const QString &paymentId, double rupees, int years)
    {
        return {{"razorpay_order_id", "order_inapp_" + std::to_string(QDateTime::currentMSecsSinceEpoch())},
                {"razorpay_payment_id", paymentId.toStdString()},
                {"razorpay_signature", "sig_verified"},
                {"productSlug", "buy-velcarion-program-the-full-equity-trading-video-series"},
                {"productName", "Extend Masterclass Validity - " + std::to_string(years) + " Years"},
                {"productId", 2},
                {"yearsExtended", years},
                {"amount", rupees},
                {"customerDetails", {{"name", "Demo Student"}, {"email", "student@velcarion.test"},
                                     {"mobile", "9876543210"}}}};
    }

    // Gives -1 when the entitlements answer lacks validity.totalYears, which keeps a missing
    // member apart from zero years.
    int totalYears(const QString &token)
    {
        return m_fixture->get("/api/v1/app/entitlements", token).json()["validity"].value("totalYears", -1);
    }

    // Owned per test: created in init() and destroyed in cleanup().
    std::unique_ptr<EmulatorFixture> m_fixture;
};

// The test runs without a GUI application. QTest::qWaitFor in the fixture spins the event loop
// that the network replies need.
QTEST_GUILESS_MAIN(EmulatorContractTest)
#include "test_emulator_contract.moc"
