// Every button of every screen and dialog draws its label as its text is written ("Cancel", "Enroll &
// Start Watching"), although the Material style's font for buttons is in capitals. The application as
// the host runs it, against the platform emulator, in the dark and the light theme: at each stop the
// window's whole item tree (the page and any open popup) is walked. The test plays the browser.
// VELCARION_SCREENSHOTS=<folder> keeps a picture of each stop.

#include "integration/emulator/emulator_fixture.h"
#include "support/app_host.h"
#include "support/await_task.h"
#include "support/player_plugins.h"
#include "support/test_preferences.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "plugins/google_sign_in/google_sign_in_plugin.h"
#include "providers/curriculum_provider.h"
#include "providers/theme_provider.h"
#include "services/download_manager.h"
#include "services/secure_storage_service.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QDir>
#include <QFont>
#include <QTemporaryDir>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Runs the whole application in an AppHost against the platform emulator from EmulatorFixture, and
// at each stop walks every visible item of the window to find buttons whose label is drawn in
// other capitals than it is written. initTestCase adds a student without access and a paid order
// for the demo student to the emulator, points Settings at the fixture, and answers the
// documents-folder and URL-opening channels itself. Each case starts a host, either signed out or
// with a stored session in a chosen theme, visits screens and dialogs, and calls checkLabels
// through CHECK_LABELS. Faults pile up in capitalised and cleanup reports them all at once after
// the host is torn down; splashRetry has to run first.
const QString newStudentEmail = QStringLiteral("new.student@velcarion.test");
// Set as the new student's password in initTestCase; startSignedIn signs in with it for the
// not-enrolled rows.
const QString newStudentPassword = QStringLiteral("not-enrolled");

// The texts of a button drawn in other capitals than they are written: its content item (the style's
// draws the button's text with the button's font) and the texts inside it. A text already in capitals
// looks the same either way. (The button's own font draws nothing when the content is the app's.)
QStringList capitalisedLabelsOf(QQuickItem *button)
{
    QStringList found;
    // Used for items inside the button that have no text property of their own, such as a content
    // item that draws the button's text.
    const QString buttonText = button->property("text").toString();
    QList<QQuickItem *> inside;
    // The walk starts at the content item, so the button's own font is never checked.
    if (auto *content = button->property("contentItem").value<QQuickItem *>())
        inside << content;
    while (!inside.isEmpty()) {
        // Items are taken from the front, so the walk goes breadth first.
        QQuickItem *item = inside.takeFirst();
        // A button inside the button is checked as a button of its own.
        if (!item->isVisible() || item->inherits("QQuickAbstractButton"))
            continue;
        // Children are queued before the checks below, so items skipped for lack of a font still
        // have their children walked.
        inside << item->childItems();
        const QVariant font = item->property("font");
        const QVariant ownText = item->property("text");
        const QString text = ownText.isValid() ? ownText.toString() : buttonText;
        // Skipped when the item has no font, when upper-casing leaves the text unchanged ("OK", or
        // a text without letters), or when the font draws mixed case; for example, "Cancel" with
        // an all-capitals font is reported.
        if (!font.isValid() || text == text.toUpper() || font.value<QFont>().capitalization() == QFont::MixedCase)
            continue;
        // Reported as name "text" (in class), with <unnamed> for a button that has no objectName.
        found << QStringLiteral("%1 \"%2\" (in %3)")
                     .arg(button->objectName().isEmpty() ? QStringLiteral("<unnamed>") : button->objectName(), text,
                          QString::fromLatin1(item->metaObject()->className()));
    }
    return found;
}

} // namespace

// checkLabels, ending the case when a button it must show is not there.
#define CHECK_LABELS(stop, ...)                                                                                        \
    do {                                                                                                               \
        checkLabels(stop, __VA_ARGS__);                                                                                \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

class ButtonLabelsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary folder holds the test preferences and the Documents folder.
        QVERIFY(dir.isValid());
        fixture.start();
        auto &state = fixture.emulator().state();
        // A student with an email login and no order, which the not-enrolled rows sign in as.
        emulator::Json &newStudent = state.createAccount(newStudentEmail, QStringLiteral("Nila Student"), QStringLiteral("email"));
        state.setPassword(newStudent, newStudentPassword);
        emulator::Json *demo = state.accountByEmail(fixture.options().demoEmail);
        QVERIFY(demo);
        // The order gives the demo student the completed, paid purchase that the enrolled rows
        // expect to find as orderTile0 on the orders page.
        state.addOrder({{"id", "ord_labels"},
                        {"orderId", "VM-1001"},
                        {"productId", 2},
                        {"orderStatus", "completed"},
                        {"paymentStatus", "paid"},
                        {"createdAt", "2025-01-05T10:00:00Z"},
                        {"product", {{"name", "Velcarion Masterclass"}, {"price", 2450.0}, {"img_url", ""}, {"yearsExtended", 5}}},
                        {"address", emulator::Json::object()},
                        {"payment", {{"razorpay_order_id", "order_l1"}, {"razorpay_payment_id", "pay_l1"}, {"method", "card"}, {"amount", 2450.0}}},
                        {"accountId", (*demo)["id"]}});

        // Every endpoint the app talks to, including the sign-in and payment pages, is pointed at
        // the fixture.
        SettingsValues values = Settings::get();
        values.platformBaseUrl = fixture.base();
        values.siteUrl = fixture.base();
        values.checkoutScriptUrl = fixture.base() + QStringLiteral("/gateway/v1/checkout.js");
        values.razorpayKeyId = fixture.options().gatewayKeyId;
        values.googleClientId = QStringLiteral("desktop-labels.apps.emulator");
        values.googleAuthEndpoint = fixture.base() + "/google/o/oauth2/v2/auth";
        values.googleTokenEndpoint = fixture.base() + "/google/token";
        Settings::override(values);
        installTestPreferences(dir, QStringLiteral("fp-button-labels"));

        PluginRegistrar registrar(QString::fromLatin1(GoogleSignInPlugin::className), nullptr);
        // Registered so that the sign-in button's flow runs against the emulator's token and auth
        // endpoints.
        GoogleSignInPlugin::registerWithRegistrar(&registrar);
        auto &messenger = BinaryMessenger::instance();
        const QString documents = dir.filePath("Documents");
        QDir().mkpath(documents);
        messenger.setHandler(QString::fromLatin1(channels::documentsFolder),
                             [this, documents](const QString &, const QVariant &, const MethodResult &result) {
                                 // While documentsAvailable is false the channel answers with an
                                 // error; splashRetry uses this to get the retry button.
                                 if (documentsAvailable)
                                     result.success(documents);
                                 else
                                     result.error(QStringLiteral("no_documents"), QStringLiteral("The documents folder is not available"));
                             });
        // The browser opens what it is given and the student does nothing there: a Google sign-in
        // or a payment waits in it.
        messenger.setHandler(QString::fromLatin1(channels::urlLauncher),
                             [this](const QString &, const QVariant &args, const MethodResult &result) {
                                 // Records what would open, so a case can wait for the sign-in
                                 // page to have been handed over.
                                 opened << args.toMap().value("url").toString();
                                 result.success(true);
                             });
        // Initialised once for the whole run; init only clears what is stored.
        awaitTask(SecureStorageService::init());
    }

    void init()
    {
        // Clears the stored session, so a case starts signed out unless startSignedIn writes a new
        // one.
        awaitTask(SecureStorageService::clearAll());
        documentsAvailable = true;
        opened.clear();
    }

    // The labels of every stop of the case, all of them reported.
    void cleanup()
    {
        // The host is destroyed first, so the application is torn down even when the case fails
        // below.
        host.reset();
        // exchange leaves capitalised empty for the next case, whatever this one found.
        const QStringList faults = std::exchange(capitalised, {});
        QVERIFY2(faults.isEmpty(), qPrintable("drawn in other capitals than written:\n  " + faults.join("\n  ")));
    }

    // Runs first: the download manager is one per process and starts once, here with no documents
    // folder, so the splash offers to try again.
    void splashRetry()
    {
        documentsAvailable = false;
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("splashRetryButton"));
        CHECK_LABELS("splash-retry", {"splashRetryButton"});
        // Restored before the tap, so the retry finds the folder and moves on to the login screen.
        documentsAvailable = true;
        host->click(host->find("splashRetryButton"));
        QVERIFY(host->waitForVisible("loginScreen"));
    }

    // Always on the dark page.
    void signIn()
    {
        // With storage cleared the app opens on the sign-in page.
        QVERIFY(startHost());
        QVERIFY(host->waitForVisible("googleSignInButton"));
        CHECK_LABELS("sign-in", {"googleSignInButton", "showEmailFormLink"});

        host->click(host->find("googleSignInButton"));
        QVERIFY(host->waitForVisible("cancelGoogleButton"));
        // Handing the sign-in page to the channel is what puts the screen into its waiting state.
        QTRY_COMPARE(opened.size(), 1);
        CHECK_LABELS("sign-in-google-waiting", {"cancelGoogleButton"});
        host->click(host->find("cancelGoogleButton"));
        // The link is disabled during the wait and becomes enabled again after cancelling; the
        // test waits for that before tapping it.
        QTRY_VERIFY(host->find("showEmailFormLink")->isEnabled());

        host->click(host->find("showEmailFormLink"));
        QVERIFY(host->waitForVisible("emailSignInButton"));
        CHECK_LABELS("sign-in-email", {"emailSignInButton", "showGoogleLink", "passwordVisibilityButton"});

        // Shown directly through ShellOverlay; no update check runs here.
        openUpdateDialog();
        CHECK_LABELS("sign-in-update", {"updateLaterButton", "updateDownloadButton"});
        host->click(host->find("updateLaterButton"));
        QTRY_VERIFY(!host->find<QObject>("updateDialog")->property("visible").toBool());
    }

    void mainTabs_data() { studentsAndThemes(); }
    void mainTabs()
    {
        QFETCH(bool, enrolled);
        QFETCH(bool, dark);
        QVERIFY(startSignedIn(enrolled, dark));
        // The data tag becomes the stop suffix: "enrolled dark" gives "enrolled-dark".
        const QString look = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');

        QVERIFY(host->waitForVisible("dashboardScreen"));
        // An enrolled student's home shows the theme button; without access it shows the refresh
        // and checkout buttons instead.
        CHECK_LABELS("home-" + look, enrolled ? QStringList{"themeButton"} : QStringList{"refreshAccessButton", "checkoutButton"});

        // Escape on the main screen opens the exit dialog.
        host->key(Qt::Key_Escape);
        QTRY_VERIFY(host->find<QObject>("exitDialog")->property("opened").toBool());
        CHECK_LABELS("exit-" + look, {"exitCancelButton", "exitConfirmButton"});
        host->click(host->find("exitCancelButton"));
        QTRY_VERIFY(!host->find<QObject>("exitDialog")->property("visible").toBool());

        openUpdateDialog();
        CHECK_LABELS("update-" + look, {"updateLaterButton", "updateDownloadButton"});
        host->click(host->find("updateLaterButton"));
        QTRY_VERIFY(!host->find<QObject>("updateDialog")->property("visible").toBool());

        QVERIFY(host->openTab(1, "courseDownloadsScreen"));
        // The list of chapters comes from the emulator, hence the longer wait.
        QVERIFY(host->waitForVisible("downloadChapterButton", 20000));
        CHECK_LABELS("downloads-" + look, {"downloadChapterButton", "downloadedFilesButton"});
        if (!enrolled) {
            host->click(host->find("downloadChapterButton"));
            QQuickItem *close = nullptr;
            // Without access, downloading a chapter opens an enrolment dialog; shownItem picks the
            // visible close button among the several with that name.
            QTRY_VERIFY((close = shownItem("enrolmentDialogCloseButton")));
            CHECK_LABELS("downloads-enrolment-" + look, {"enrolmentDialogCloseButton", "enrolmentDialogEnrollButton"});
            host->click(close);
            QTRY_VERIFY(!close->isVisible());
        }

        QVERIFY(host->openTab(2, "onlineStreamScreen"));
        // Checked for labels, but no particular button is required.
        CHECK_LABELS("live-stream-" + look, {});

        QVERIFY(host->openTab(3, "shopScreen"));
        CHECK_LABELS("store-" + look, {"courseBuyButton"});

        QVERIFY(host->openTab(4, "devicesScreen"));
        CHECK_LABELS("account-" + look, {"signOutButton"});
        // scrollTo brings the deletion tile into view and returns it for the tap.
        host->click(host->scrollTo("deleteAccountTile"));
        QTRY_VERIFY(host->find<QObject>("deletionDialog")->property("opened").toBool());
        CHECK_LABELS("account-deletion-" + look, {"deletionCancelButton", "requestDeletionButton"});
        host->click(host->find("deletionCancelButton"));
        QTRY_VERIFY(!host->find<QObject>("deletionDialog")->property("visible").toBool());
    }

    void coursePages_data() { studentsAndThemes(); }
    void coursePages()
    {
        QFETCH(bool, enrolled);
        QFETCH(bool, dark);
        QVERIFY(startSignedIn(enrolled, dark));
        const QString look = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');

        host->navigator()->push(routes::courseDetail);
        QVERIFY(host->waitForVisible("enrollButton"));
        CHECK_LABELS("course-detail-" + look, {"enrollButton", "backButton"});
        // Enrolling hands the payment to the browser, where it waits until cancelled.
        host->click(host->find("enrollButton"));
        QVERIFY(host->waitForVisible("cancelPaymentButton", 20000));
        CHECK_LABELS("course-detail-paying-" + look, {"cancelPaymentButton"});
        host->click(host->find("cancelPaymentButton"));
        QTRY_VERIFY(!host->find("cancelPaymentButton")->isVisible());
        host->navigator()->pop();

        host->navigator()->push(routes::orders);
        QVERIFY(host->waitForVisible("ordersScreen"));
        // An enrolled student sees the seeded order; without access the orders page shows its
        // empty state.
        QVERIFY(host->waitForVisible(enrolled ? "orderTile0" : "emptyState", 20000));
        CHECK_LABELS("orders-" + look, enrolled ? QStringList{"orderHeader", "refreshButton"} : QStringList{});
        host->navigator()->pop();

        if (enrolled) {
            const VideoItem video = firstLecture();
            // A finished download is needed so the downloaded-lectures page shows a delete button.
            awaitTask(DownloadManager::instance().startDownload(video));
            QTRY_VERIFY_WITH_TIMEOUT(DownloadManager::instance().isDownloaded(video.moduleKey, video.id), 20000);
        }
        host->navigator()->push(routes::downloadedLectures);
        QVERIFY(host->waitForVisible("downloadsScreen"));
        // Without access the page shows the enrolment box instead of the list.
        if (!enrolled) {
            QVERIFY(host->waitForVisible("enrolmentBox"));
            CHECK_LABELS("downloaded-lectures-" + look, {"enrollButton", "refreshButton"});
            return;
        }
        QVERIFY(host->waitForVisible("deleteButton"));
        CHECK_LABELS("downloaded-lectures-" + look, {"deleteButton", "backButton"});
        host->click(host->find("deleteButton"));
        QTRY_VERIFY(host->find<QObject>("deleteDialog")->property("opened").toBool());
        CHECK_LABELS("downloaded-lectures-delete-" + look, {"deleteDialogCancelButton", "deleteDialogDeleteButton"});
        host->click(host->find("deleteDialogCancelButton"));
        QTRY_VERIFY(!host->find<QObject>("deleteDialog")->property("visible").toBool());
    }

    void lecturePage_data() { studentsAndThemes(); }
    void lecturePage()
    {
        QFETCH(bool, enrolled);
        QFETCH(bool, dark);
        QVERIFY(startSignedIn(enrolled, dark));
        const QString look = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');

        // Without access, not the lecture the enrolled cases downloaded: that one plays all the same.
        const ModuleItem module = VelcarionApp::instance()->curriculumProvider()->modules().value(0);
        // Index 1 for the not-enrolled rows, because downloads made by the enrolled cases stay in
        // the same process.
        const VideoItem video = module.videos.value(enrolled ? 0 : 1);
        QVERIFY(enrolled || !DownloadManager::instance().isDownloaded(video.moduleKey, video.id));
        host->navigator()->push(routes::lecture, routes::lectureArguments(video, module));
        if (!enrolled) {
            QVERIFY(host->waitForVisible("lockedPanel", 20000));
            CHECK_LABELS("lecture-locked-" + look, {"refreshAccessButton", "goBackButton"});
            return;
        }
        QVERIFY(host->waitForVisible("overviewTabButton", 20000));
        CHECK_LABELS("lecture-" + look, {"overviewTabButton", "notesTabButton", "qaTabButton"});

        host->click(host->find("notesTabButton"));
        // waitForVisible returns the item, which is tapped as soon as it shows.
        host->click(host->waitForVisible("addNoteButton"));
        QTRY_VERIFY(host->find<QObject>("addNoteDialog")->property("opened").toBool());
        CHECK_LABELS("lecture-note-" + look, {"cancelNoteButton", "saveNoteButton"});
        host->click(host->find("cancelNoteButton"));
        // Waits on, unlike QTRY_VERIFY, after a QML warning the gate made a failure of.
        QVERIFY(QTest::qWaitFor([this] { return !host->find<QObject>("addNoteDialog")->property("visible").toBool(); }));

        host->click(host->find("qaTabButton"));
        host->click(host->waitForVisible("askDoubtButton"));
        QVERIFY(host->waitForVisible("submitQaButton"));
        CHECK_LABELS("lecture-question-" + look, {"cancelQaButton", "submitQaButton"});
        host->click(host->find("cancelQaButton"));
        QVERIFY(QTest::qWaitFor([this] { return !host->find("submitQaButton")->isVisible(); }));
    }

private:
    static void studentsAndThemes()
    {
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("dark");
        QTest::newRow("enrolled dark") << true << true;
        QTest::newRow("enrolled light") << true << false;
        QTest::newRow("not-enrolled dark") << false << true;
        QTest::newRow("not-enrolled light") << false << false;
    }

    [[nodiscard]] bool startHost()
    {
        // A fresh application in a 1000×760 window; the assignment destroys any previous host
        // first.
        host = std::make_unique<AppHost>(QSize(1000, 760));
        return host->waitUntilMounted();
    }

    // A stored session of the demo student (enrolled) or of a student without access, in the theme.
    [[nodiscard]] bool startSignedIn(bool enrolled, bool dark)
    {
        emulator::Json *account = fixture.emulator().state().accountByEmail(enrolled ? fixture.options().demoEmail : newStudentEmail);
        const QString token = enrolled ? fixture.signInDemo() : fixture.signIn(newStudentEmail, newStudentPassword);
        // Fails when the account is missing or the emulator gave no token.
        if (!account || token.isEmpty())
            return false;
        // The session is written before the host starts, so the application comes up already
        // signed in.
        awaitTask(SecureStorageService::write("auth_token", token));
        awaitTask(SecureStorageService::write("cached_user", QString::fromStdString(emulator::PlatformState::userJson(*account).dump())));
        if (!startHost() || !host->waitForVisible("mainNavigationScreen", 20000))
            return false;
        ThemeProvider *theme = VelcarionApp::instance()->themeProvider();
        // toggle flips the theme, so it is called only when the current one differs.
        if (theme->isDark() != dark)
            theme->toggle();
        // The curriculum, which the lecture lists and the lecture page need.
        return QTest::qWaitFor([] { return !VelcarionApp::instance()->curriculumProvider()->modules().isEmpty(); }, 20000);
    }

    // value() returns a default item when the curriculum has no module or video.
    static VideoItem firstLecture() { return VelcarionApp::instance()->curriculumProvider()->modules().value(0).videos.value(0); }

    // The update dialog as the update check shows it when the site has a newer version.
    void openUpdateDialog()
    {
        // The choice made in the dialog is ignored; the cases only close it.
        ShellOverlay::instance()->showUpdateDialog(QStringLiteral("Update Available 🚀"), QStringLiteral("Version 1.0.11 is available."),
                                                   [](bool) {});
        QTRY_VERIFY(host->find<QObject>("updateDialog")->property("opened").toBool());
    }

    // The visible item of that name (of several of that name, as the tabs' enrolment dialogs have).
    QQuickItem *shownItem(const QString &name) const
    {
        // Breadth-first from the window's content item; an invisible item's whole subtree is
        // skipped.
        QList<QQuickItem *> items{host->window().contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (!item->isVisible())
                continue;
            if (item->objectName() == name)
                return item;
            items << item->childItems();
        }
        return nullptr;
    }

    // Every visible button in the window, pages and popups: the ones that draw a label in other
    // capitals than written are kept for cleanup(); the named ones must be among them (the stop shows
    // what it is meant to).
    void checkLabels(const QString &stop, const QStringList &mustShow)
    {
        // Takes a picture named after the stop.
        host->saveShot(QStringLiteral("labels-") + stop);
        QStringList seen;
        QList<QQuickItem *> items{host->window().contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (!item->isVisible())
                continue;
            // Buttons of zero width or height are skipped, even though they are visible.
            if (item->inherits("QQuickAbstractButton") && item->width() > 0 && item->height() > 0) {
                // Unnamed buttons add an empty name, which no mustShow entry matches.
                seen << item->objectName();
                for (const QString &fault : capitalisedLabelsOf(item))
                    capitalised << stop + ": " + fault;
            }
            // The walk goes on into buttons, so a button inside a button is checked as one of its
            // own.
            items << item->childItems();
        }
        for (const QString &name : mustShow)
            QVERIFY2(seen.contains(name), qPrintable(stop + ": no visible " + name + " among " + seen.join(", ")));
    }

    QTemporaryDir dir;
    EmulatorFixture fixture;
    std::unique_ptr<AppHost> host;
    QStringList opened;
    // Faults from every stop of the current case, reported together by cleanup.
    QStringList capitalised;
    // Read by the documents-folder handler each time the app asks for the folder.
    bool documentsAvailable = true;
};

VELCARION_SCREEN_TEST_MAIN(ButtonLabelsTest)

#include "test_button_labels.moc"
