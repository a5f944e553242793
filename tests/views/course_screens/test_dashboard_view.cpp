// The Home tab in a real window: the user card without a student and with an empty name, the badge
// and validity line by the entitlements (offline-only access counts as enrolled; 0 days), the lecture
// offered under "Continue Learning" by the last-played entries (also one found only under another
// module key), the card after returning from the lecture page, the tab switches and the web checkout
// address the browser receives.

#include "course_screen_env.h"

#include "platform/preferences_store.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Two modules share the key "m2": "Patterns" holds lectures 201 and 202, and "Patterns, part two"
// holds 203 and 204. The continue-card rows below rely on this. Key "m2" with lecture 204 must
// find "Patterns, part two". Key "m2" with lecture 101 must still find the lecture under
// "Foundations".
const QList<ModuleSpec> course = {
    {"m1", "Foundations", {{"101", "Chart basics"}, {"102", "Support levels"}}},
    {"m2", "Patterns", {{"201", "Engulfing candles"}, {"202", "Morning star"}}},
    {"m2", "Patterns, part two", {{"203", "Harami"}, {"204", "Doji"}}},
};

} // namespace

class DashboardViewTest : public QObject {
    Q_OBJECT

    CourseScreenEnv env;
    // Filled by the url-launcher handler installed in initTestCase and emptied in init, so each
    // case sees only its own launches.
    QStringList opened; // addresses handed to the browser

    // Waits for the write to finish, so a screen opened afterwards already reads the stored value.
    void store(const QString &key, const QString &value) { awaitTask(PreferencesStore::setString(key, value)); }

    void open()
    {
        env.showTab(QStringLiteral("DashboardScreen"));
    }

    // Reads the "text" property of the item the environment finds under that name; no item of that
    // name must exist when this is called.
    QString text(const char *name) { return env.item(QString::fromLatin1(name))->property("text").toString(); }
    bool visible(const char *name) { return CourseScreenEnv::shown(env.item(QString::fromLatin1(name))); }

private slots:
    void initTestCase()
    {
        // One handler serves every case. It records the "url" argument of each "launch" call and
        // answers success to every method, so the screen's launch call completes without a real
        // browser.
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::urlLauncher),
            [this](const QString &method, const QVariant &args, const MethodResult &result) {
                if (method == QLatin1String("launch"))
                    opened << args.toMap().value(QStringLiteral("url")).toString();
                result.success(true);
            });
    }

    // Clearing the handler with nullptr keeps the recording lambda, which captures this, from
    // outliving the test object.
    void cleanupTestCase() { BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::urlLauncher), nullptr); }

    void init()
    {
        // The course is served again after each reset, so every case starts from the same
        // curriculum and an empty list of launched addresses.
        env.resetCase();
        env.serveCourse(course);
        opened.clear();
    }

    void withoutAStudent()
    {
        open();
        // With nobody signed in, the name falls back to "Student" and the initial to "S". The
        // email stays empty.
        QCOMPARE(text("displayName"), QStringLiteral("Student"));
        QCOMPARE(text("avatarInitial"), QStringLiteral("S"));
        QCOMPARE(text("email"), QString());
        QCOMPARE(text("enrolmentBadge"), QStringLiteral("FREE USER"));
        QVERIFY(!visible("validityLine"));
        QVERIFY(visible("notEnrolledCard"));
        QVERIFY(!visible("enrolledCard"));
    }

    void aStudentWithAnEmptyName()
    {
        env.signIn(Json{{"id", "u1"}, {"name", ""}, {"email", "e@x.in"}});
        open();
        // An empty name is shown as empty, yet the initial still falls back to "S", so the two
        // fallbacks differ.
        QCOMPARE(text("displayName"), QString());
        QCOMPARE(text("avatarInitial"), QStringLiteral("S"));
        QCOMPARE(text("email"), QStringLiteral("e@x.in"));
    }

    void badgeAndValidityFollowTheEntitlements_data()
    {
        QTest::addColumn<Json>("entitlements");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("validity"); // "" when hidden
        // Offline-only access counts as enrolled. A validity of 0 days still shows the line
        // instead of hiding it.
        QTest::newRow("offline access only, 0 days")
            << Json{{"success", true}, {"hasOfflineDrmAccess", true}, {"validity", {{"daysRemaining", 0}}}}
            << QStringLiteral("ENROLLED") << QStringLiteral("0 days access remaining");
        // A lifetime validity wins over the 9 days remaining.
        QTest::newRow("course access, lifetime")
            << Json{{"success", true}, {"hasCourseAccess", true}, {"validity", {{"isLifetime", true}, {"daysRemaining", 9}}}}
            << QStringLiteral("ENROLLED") << QStringLiteral("✓ Lifetime Masterclass Member");
        // Without any access flag the badge is "FREE USER" and the line stays hidden, even with 30
        // days remaining.
        QTest::newRow("no access")
            << Json{{"success", true}, {"validity", {{"daysRemaining", 30}}}} << QStringLiteral("FREE USER") << QString();
    }

    void badgeAndValidityFollowTheEntitlements()
    {
        QFETCH(Json, entitlements);
        QFETCH(QString, badge);
        QFETCH(QString, validity);
        env.signIn(Json{{"id", "u1"}, {"name", "asha rao"}, {"email", "asha@x.in"}});
        // The scripted answer and the awaited refresh come before open(), so the screen finds the
        // entitlements already loaded.
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, entitlements));
        awaitTask(env.app->authProvider()->refreshEntitlements());
        open();
        // The initial comes from "asha rao" in upper case.
        QCOMPARE(text("avatarInitial"), QStringLiteral("A"));
        QCOMPARE(text("enrolmentBadge"), badge);
        QCOMPARE(visible("validityLine"), !validity.isEmpty());
        if (!validity.isEmpty())
            QCOMPARE(text("validityLine"), validity);
        // The enrolled and not-enrolled cards are exclusive: exactly one is shown for each row.
        QCOMPARE(visible("enrolledCard"), badge == QLatin1String("ENROLLED"));
        QCOMPARE(visible("notEnrolledCard"), badge != QLatin1String("ENROLLED"));
    }

    void continueCardFollowsTheLastPlayedEntries_data()
    {
        QTest::addColumn<QString>("moduleKey"); // "-": not stored
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("lecture");
        QTest::addColumn<QString>("button");
        // With nothing stored, the first lecture of the first module is offered as "Start Lecture"
        // with the "NEXT UP" chip.
        QTest::newRow("nothing stored") << "-" << "-" << "Foundations" << "Chart basics" << "Start Lecture";
        QTest::newRow("found") << "m1" << "102" << "Foundations" << "Support levels" << "Resume Video";
        QTest::newRow("in the second module with the key")
            << "m2" << "204" << "Patterns, part two" << "Doji" << "Resume Video";
        QTest::newRow("only under another key") << "m2" << "101" << "Foundations" << "Chart basics" << "Resume Video";
        // A stored lecture id whose module key is missing still counts as resuming, yet the
        // lecture offered is the course's first.
        QTest::newRow("only the lecture id") << "-" << "202" << "Foundations" << "Chart basics" << "Resume Video";
    }

    void continueCardFollowsTheLastPlayedEntries()
    {
        QFETCH(QString, moduleKey);
        QFETCH(QString, videoId);
        QFETCH(QString, module);
        QFETCH(QString, lecture);
        QFETCH(QString, button);
        // "-" leaves the preference unset rather than storing an empty string.
        if (moduleKey != QLatin1String("-"))
            store(QStringLiteral("last_played_module_key"), moduleKey);
        if (videoId != QLatin1String("-"))
            store(QStringLiteral("last_played_video_id"), videoId);
        open();
        // QTRY retries until the card and its title appear, since they may fill in after the
        // screen is shown.
        QTRY_VERIFY(visible("continueCard"));
        QTRY_COMPARE(text("continueLectureTitle"), lecture);
        QCOMPARE(text("continueModuleTitle"), module);
        QCOMPARE(text("continueButton"), button);
        QCOMPARE(text("continueChip"),
                 button == QLatin1String("Resume Video") ? QStringLiteral("LAST WATCHED LECTURE") : QStringLiteral("NEXT UP"));
    }

    void returningFromTheLecturePageOffersTheLectureLastOpened()
    {
        open();
        QTRY_VERIFY(visible("continueCard"));
        QCOMPARE(text("continueChip"), QStringLiteral("NEXT UP"));
        // Each push carries the route name as argument 0 and its arguments map as argument 1.
        QSignalSpy pushes(env.navigator(), &Navigator::pushRequested);
        env.click(env.item("continueButton"));
        QTRY_COMPARE(pushes.size(), 1);
        const QVariantMap args = pushes[0][1].toMap();
        QCOMPARE(pushes[0][0].toString(), QStringLiteral("lecture"));
        // With nothing stored, the button opens lecture 101 of "Foundations" and streams it
        // normally (neither offline-only nor forced).
        QCOMPARE(args.value("video").value<VideoItem>().id, QStringLiteral("101"));
        QCOMPARE(args.value("module").value<ModuleItem>().title, QStringLiteral("Foundations"));
        QCOMPARE(args.value("offlineOnly").toBool(), false);
        QCOMPARE(args.value("forceStream").toBool(), false);

        // What the lecture page records once it has opened a lecture.
        store(QStringLiteral("last_played_module_key"), QStringLiteral("m2"));
        store(QStringLiteral("last_played_video_id"), QStringLiteral("202"));
        // Returning re-reads the stored entries. Lecture 202 sits in the first "m2" module, so the
        // card shows "Patterns", not "Patterns, part two".
        env.popBack();
        QTRY_COMPARE(text("continueLectureTitle"), QStringLiteral("Morning star"));
        QCOMPARE(text("continueChip"), QStringLiteral("LAST WATCHED LECTURE"));
        QCOMPARE(text("continueModuleTitle"), QStringLiteral("Patterns"));
    }

    void enrolledCardSwitchesTabs()
    {
        env.entitle(true, false);
        open();
        // The spy uses the signature string because switchTab is looked up on the screen object by
        // name. Downloads should switch to tab 1, live stream to tab 2.
        QSignalSpy switches(env.screen(), SIGNAL(switchTab(int)));
        env.click(env.item("offlineDownloadsButton"));
        env.click(env.item("liveStreamButton"));
        QCOMPARE(switches.size(), 2);
        QCOMPARE(switches[0][0].toInt(), 1);
        QCOMPARE(switches[1][0].toInt(), 2);
    }

    void checkoutAddressCarriesTheStudentEncoded()
    {
        // A name with "&" and spaces, an email with "+" and "@", and a mobile with a space
        // exercise the query encoding.
        env.signIn(Json{{"id", "u1"}, {"name", "Ravi & Sons Kumar"}, {"email", "ravi+1@x.in"}, {"mobile", "98 765"}});
        open();
        env.click(env.item("checkoutButton"));
        QTRY_COMPARE(opened.size(), 1);
        const QUrl url(opened.first());
        QCOMPARE(url.path(), QStringLiteral("/checkout/buy-velcarion-program-the-full-equity-trading-video-series"));
        // Spaces go out as %20 rather than "+", and "&", "+" and "@" are escaped. A decoder then
        // neither splits the name at "&" nor reads "+" as a space.
        QCOMPARE(url.query(QUrl::FullyEncoded), QStringLiteral("name=Ravi%20%26%20Sons%20Kumar&email=ravi%2B1%40x.in&phone=98%20765"));
        const QUrlQuery query(url);
        // Exactly three items proves the "&" inside the name did not start a fourth.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 3);
        QCOMPARE(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded), QStringLiteral("Ravi & Sons Kumar"));
    }

    void refreshAccessStatusSaysSoAndGrantsAccess()
    {
        open();
        // The answer is scripted after opening, so the tab starts as not enrolled and only the
        // refresh grants access.
        env.server.on("GET", entitlementsPath, ScriptedAnswer::json(200, Json{{"success", true}, {"hasCourseAccess", true}}));
        env.click(env.item("refreshAccessButton"));
        QTRY_COMPARE(env.snackText(), QStringLiteral("Account status refreshed"));
        QTRY_VERIFY(visible("enrolledCard"));
    }
};

VELCARION_SCREEN_TEST_MAIN(DashboardViewTest)
#include "test_dashboard_view.moc"
