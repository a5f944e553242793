// The course detail page in a real window against the platform emulator: the plan a purchase is
// made for (the plan pressed, at every step), the purchase without a signed-in student, the outcomes
// that end it without a payment, a payment made or verified after the page was left, and a payment
// made in the browser after it was cancelled in the app. The test plays the payer's browser over
// loopback: it reads the options the checkout page was opened with, pays at the stand-in gateway and
// posts the outcome as the page does.

#include "purchase_env.h"

#include "providers/order_provider.h"
#include "services/payment_confirmations.h"
#include "support/qml_warning_gate.h"

#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

class CourseDetailPurchaseTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PaymentConfirmations::setRetryDelaysForTesting({300, 600}); }
    void cleanupTestCase() { PaymentConfirmations::setRetryDelaysForTesting({}); }

    void init()
    {
        if (!env.fixture.isRunning())
            env.restartEmulator();
        env.openApp();
        UrlLauncherPlugin::setOpenerForTesting([this](const QUrl &url) {
            env.opened.append(url);
            return browserOpens;
        });
        browserOpens = true;
    }

    void cleanup() { env.closeApp(); }

    void firstFrameShowsTheFiveYearPlan()
    {
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        QCOMPARE(PurchaseEnv::textOf(page, "selectedPlanLabel"), QStringLiteral("Selected Plan (5 Yrs)"));
        QCOMPARE(PurchaseEnv::textOf(page, "selectedPriceLabel"), QStringLiteral("₹2450"));
        for (int years : {1, 2, 5, 10, 30}) {
            QQuickItem *card = PurchaseEnv::find(page, QStringLiteral("planCard%1").arg(years));
            QVERIFY(card);
            QCOMPARE(card->property("selected").toBool(), years == 5);
        }
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");
        QVERIFY(button->isEnabled());
        QVERIFY(!PurchaseEnv::find(page, "enrollSpinner")->isVisible());
    }

    void oneYearPlanIsBoughtVerifiedAndShownInTheOrders()
    {
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);

        env.click(PurchaseEnv::find(page, "planCard1"));
        QCOMPARE(PurchaseEnv::textOf(page, "selectedPlanLabel"), QStringLiteral("Selected Plan (1 Yrs)"));
        QCOMPARE(PurchaseEnv::textOf(page, "selectedPriceLabel"), QStringLiteral("₹999"));
        QVERIFY(PurchaseEnv::find(page, "planCard1")->property("selected").toBool());
        QVERIFY(!PurchaseEnv::find(page, "planCard5")->property("selected").toBool());

        env.click(PurchaseEnv::find(page, "enrollButton"));
        QVERIFY(!PurchaseEnv::find(page, "enrollButton")->isEnabled());
        QVERIFY(PurchaseEnv::find(page, "enrollSpinner")->isVisible());
        QTRY_COMPARE(env.opened.size(), 1);

        // The gateway order for the price, the checkout for the plan and the student.
        const QList<Json> orderBodies = env.bodiesOf(createOrderPath);
        QCOMPARE(orderBodies.size(), 1);
        QCOMPARE(orderBodies.first().dump(), std::string(R"({"productId":2,"amount":999.0,"currency":"INR"})"));
        const Json options = env.checkoutOptions(env.opened.last());
        QCOMPARE(options.value("description", ""), std::string("1 Years Full Access"));
        QCOMPARE(options.value("amount", 0), 99900);
        QVERIFY(options.value("order_id", "").starts_with("order_"));
        QCOMPARE(options["prefill"].dump(), std::string(R"({"contact":"9876543210","email":"student@velcarion.test"})"));

        QCOMPARE(env.payOpenedCheckout(), 200);
        QTRY_COMPARE(env.navigator()->currentRoute(), routes::orders);

        const QList<Json> verifications = env.bodiesOf(verifyOrderPath);
        QCOMPARE(verifications.size(), 1);
        const Json &verification = verifications.first();
        QCOMPARE(verification.value("razorpay_order_id", ""), options.value("order_id", ""));
        QCOMPARE(verification.value("productName", ""), std::string("Extend Masterclass Validity - 1 Years"));
        QCOMPARE(verification["yearsExtended"].dump(), std::string("1"));
        QCOMPARE(verification["amount"].dump(), std::string("999.0"));
        QCOMPARE(verification["customerDetails"].dump(),
                 std::string(R"({"name":"Demo Student","email":"student@velcarion.test","mobile":"9876543210"})"));

        // Then the entitlements and the curriculum, the snack bar, and the orders in place of the page.
        QTRY_VERIFY(env.countOf("GET", QStringLiteral("/api/v1/app/drm/curriculum")) >= 1);
        QVERIFY(env.countOf("GET", entitlementsPath) >= 1);
        QVERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 365);
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, MasterclassDetailScreenState::successText);
        QCOMPARE(env.snackBars.first().color, ShellOverlay::successColor());
        QCOMPARE(env.snackBars.first().durationMs, 4000);
        QCOMPARE(env.navigator()->depth(), 2); // replaced, not pushed

        QTRY_VERIFY(!env.stack->property("busy").toBool());
        QQuickItem *orders = env.currentPage();
        QCOMPARE(orders->objectName(), QStringLiteral("ordersScreen"));
        QTRY_VERIFY(PurchaseEnv::find(orders, "orderTile0"));
        QQuickItem *newest = PurchaseEnv::find(orders, "orderTile0");
        QCOMPARE(PurchaseEnv::textOf(newest, "productName"), QStringLiteral("Extend Masterclass Validity - 1 Years"));
        QCOMPARE(PurchaseEnv::textOf(newest, "statusText"), QStringLiteral("Delivered"));

        // Back from the orders leads to the page below the course detail.
        env.click(PurchaseEnv::find(orders, "backButton"));
        QTRY_COMPARE(env.currentPage(), env.basePage);
        QCOMPARE(env.navigator()->depth(), 1);
    }

    void withoutAStudentTheVerificationCarriesStandIns()
    {
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);

        // No token: the platform refuses the gateway order, and the checkout opens without one and
        // without anything to pre-fill.
        const Json options = env.checkoutOptions(env.opened.last());
        QVERIFY(!options.contains("order_id"));
        QCOMPARE(options["prefill"].dump(), std::string("{}"));
        QCOMPARE(options.value("description", ""), std::string("5 Years Full Access"));

        QCOMPARE(env.payOpenedCheckout(), 200);
        QTRY_VERIFY(env.bodiesOf(verifyOrderPath).size() >= 1);
        const Json verification = env.bodiesOf(verifyOrderPath).first();
        QCOMPARE(verification["customerDetails"].dump(), std::string(R"({"name":"Student","email":"","mobile":""})"));
        QVERIFY(verification.value("razorpay_order_id", "").starts_with("order_inapp_"));
        QVERIFY(verification.value("razorpay_payment_id", "").starts_with("pay_"));
        QCOMPARE(verification.value("razorpay_signature", ""), std::string("sig_verified"));

        // Without a session the platform does not answer for the payment (401): it is kept and sent
        // again, the page says it is being confirmed and is free again.
        QTRY_COMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, PaymentConfirmations::waitingText(
                                                 PurchaseEnv::paymentIdOf(verification)));
        QCOMPARE(env.app->paymentConfirmations()->waitingCount(), 1);
        QTRY_VERIFY(env.bodiesOf(verifyOrderPath).size() >= 2);
        QTRY_VERIFY(PurchaseEnv::find(page, "enrollButton")->isEnabled());
        QCOMPARE(env.currentPage(), page);
    }

    void planIsFixedFromThePressToTheOutcome()
    {
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        MasterclassDetailScreenState *state = PurchaseEnv::detailState(page);
        QVERIFY(state);

        // The student tries 2 years while the gateway order (for the plan pressed, 5 years) is made ...
        env.onRequest = [state](const HttpServerRequest &request) {
            if (request.path == createOrderPath)
                state->selectPlan(2);
        };
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        env.onRequest = nullptr;
        QCOMPARE(env.bodiesOf(createOrderPath).first()["amount"].dump(), std::string("2450.0"));
        const Json options = env.checkoutOptions(env.opened.last());
        QCOMPARE(options.value("description", ""), std::string("5 Years Full Access"));
        QCOMPARE(options.value("amount", 0), 245000);

        // ... and 10 years, with a click, while the checkout is open: the cards are locked.
        QVERIFY(state->isProcessing());
        QQuickItem *tenYears = PurchaseEnv::find(page, "planCard10");
        QVERIFY(!tenYears->isEnabled());
        QTest::mouseClick(env.window, Qt::LeftButton, Qt::NoModifier,
                          tenYears->mapToScene(QPointF(tenYears->width() / 2, tenYears->height() / 2)).toPoint());
        QCOMPARE(PurchaseEnv::textOf(page, "selectedPlanLabel"), QStringLiteral("Selected Plan (5 Yrs)"));
        QCOMPARE(state->selectedYears(), 5);

        // The payment for the plan pressed is verified for that plan, and the access follows.
        QCOMPARE(env.payOpenedCheckout(), 200);
        QTRY_VERIFY(env.bodiesOf(verifyOrderPath).size() >= 1);
        const Json verification = env.bodiesOf(verifyOrderPath).first();
        QCOMPARE(verification.value("productName", ""), std::string("Extend Masterclass Validity - 5 Years"));
        QCOMPARE(verification["yearsExtended"].dump(), std::string("5"));
        QCOMPARE(verification["amount"].dump(), std::string("2450.0"));
        QTRY_COMPARE(env.navigator()->currentRoute(), routes::orders);
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, MasterclassDetailScreenState::successText);
        QVERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
    }

    void outcomesWithoutAPaymentEndTheEnrolment_data()
    {
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QByteArray>("outcome"); // what the page posts; empty: nothing
        QTest::addColumn<QString>("snackBar");
        QTest::addColumn<bool>("red");

        QTest::newRow("closed in the checkout")
            << true << QByteArray(R"({"event":"dismissed"})")
            << "Payment cancelled or failed: The payment was cancelled" << true;
        QTest::newRow("declined, then given up")
            << true << QByteArray(R"({"event":"failed","description":"Payment failed: the payer declined it"})")
            << "Payment cancelled or failed: Payment failed: the payer declined it" << true;
        QTest::newRow("no browser") << false << QByteArray()
                                    << "Payment cancelled or failed: The payment page could not be opened in your browser"
                                    << true;
        QTest::newRow("external wallet")
            << true << QByteArray(R"({"event":"external_wallet","wallet":"paytm"})")
            << "Finish the payment in paytm; your access is activated once the payment is confirmed." << false;
    }
    void outcomesWithoutAPaymentEndTheEnrolment()
    {
        QFETCH(bool, browserOpens);
        QFETCH(QByteArray, outcome);
        QFETCH(QString, snackBar);
        QFETCH(bool, red);
        this->browserOpens = browserOpens;

        QVERIFY(env.signIn());
        QQuickItem *page = env.openCourseDetail();
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 1);
        if (!outcome.isEmpty())
            QCOMPARE(env.reportOutcome(env.opened.last(), Json::parse(outcome.toStdString())), 200);

        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, snackBar);
        QCOMPARE(env.snackBars.first().color, red ? ShellOverlay::failureColor() : ShellOverlay::successColor());
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 0);
        QCOMPARE(env.currentPage(), page);
        QVERIFY(PurchaseEnv::find(page, "planCard1")->isEnabled());

        // The page takes a second try.
        env.dismissSnackBar();
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 2);
        if (browserOpens)
            QVERIFY(!button->isEnabled());
        else
            QTRY_COMPARE(env.snackBars.size(), 2);
    }

    void paymentAfterThePageIsGoneIsStillVerified_data()
    {
        QTest::addColumn<bool>("leftBeforePaying"); // else while the platform verifies
        QTest::newRow("left before paying") << true;
        QTest::newRow("left during the verification") << false;
    }
    void paymentAfterThePageIsGoneIsStillVerified()
    {
        QFETCH(bool, leftBeforePaying);
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);

        QSignalSpy replaced(env.navigator(), &Navigator::replaceRequested);
        if (leftBeforePaying) {
            env.click(PurchaseEnv::find(page, "backButton"));
            QTRY_COMPARE(env.currentPage(), env.basePage);
            QTRY_VERIFY(!env.stack->property("busy").toBool());
        } else {
            env.onRequest = [this](const HttpServerRequest &request) {
                if (request.path == verifyOrderPath)
                    env.navigator()->pop();
            };
        }

        // The payment in the browser reaches the app and is verified ...
        QCOMPARE(env.payOpenedCheckout(), 200);
        QTRY_COMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QCOMPARE(env.bodiesOf(verifyOrderPath).first().value("productName", ""),
                 std::string("Extend Masterclass Validity - 5 Years"));
        QTRY_VERIFY(!env.app->orderProvider()->isLoading());
        QVERIFY(env.app->orderProvider()->errorMessageText().isEmpty());
        QCOMPARE(env.app->orderProvider()->orders().first().product.name,
                 QStringLiteral("Extend Masterclass Validity - 5 Years"));

        // ... the access is refreshed and the snack bar shows over the page below ...
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QTRY_COMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, MasterclassDetailScreenState::successText);
        QQuickItem *shown = env.window->findChild<QQuickItem *>(QStringLiteral("snackBarText"));
        QVERIFY(shown);
        QCOMPARE(shown->property("text").toString(), MasterclassDetailScreenState::successText);

        // ... and no navigation comes from the page that is gone.
        QCOMPARE(env.currentPage(), env.basePage);
        QCOMPARE(replaced.size(), 0);
        QCOMPARE(env.navigator()->depth(), 1);
    }

    void cancelledHereThenPaidInTheBrowserIsStillVerified()
    {
        QVERIFY(env.signIn());
        QQuickItem *page = env.openCourseDetail();
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 1);

        // The page says the payment goes on in the browser, and offers its own way out.
        QQuickItem *note = PurchaseEnv::find(page, "browserPaymentNote");
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        const QUrl checkoutPage = env.opened.last();
        const Json options = env.checkoutOptions(checkoutPage); // the page as the browser loaded it
        env.click(PurchaseEnv::find(note, "cancelPaymentButton"));
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(!note->isVisible());
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, QStringLiteral("Payment cancelled or failed: The payment was cancelled"));
        QCOMPARE(env.snackBars.first().color, ShellOverlay::failureColor());
        QVERIFY(PurchaseEnv::find(page, "planCard1")->isEnabled());

        // The checkout page was still open and the student paid there after all: that payment counts.
        const Json answer = env.payAtGateway(options, true);
        Json outcome = {{"event", "success"}};
        for (const char *key : {"razorpay_payment_id", "razorpay_order_id", "razorpay_signature"})
            outcome[key] = answer.value(key, Json());
        QCOMPARE(env.reportOutcome(checkoutPage, outcome), 200);
        QTRY_COMPARE(env.navigator()->currentRoute(), routes::orders);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QCOMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

    // The backend does not answer the verification: the payment is kept (in the store too) and the
    // student told; it is sent again by itself and verified once the backend answers.
    void paymentKeptWhileTheBackendIsSilentIsVerifiedWhenItAnswers()
    {
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "planCard1"));
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        const QUrl checkoutPage = env.opened.last();
        const Json outcome = PurchaseEnv::successOutcome(env.payAtGateway(env.checkoutOptions(checkoutPage), true));
        const QString paymentId = PurchaseEnv::paymentIdOf(outcome);

        env.fixture.stop();
        QCOMPARE(env.reportOutcome(checkoutPage, outcome), 200);
        PaymentConfirmations *confirmations = env.app->paymentConfirmations();
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QCOMPARE(env.snackBars.last().text, PaymentConfirmations::waitingText(paymentId));
        QCOMPARE(confirmations->waitingCount(), 1);
        QTRY_VERIFY(!PurchaseEnv::detailState(page)->isProcessing());
        const std::optional<QString> kept = awaitTask(SecureStorageService::read(PaymentConfirmations::savedEntry));
        QVERIFY(kept && kept->contains(paymentId));
        QTest::qWait(1500); // several sendings fail meanwhile

        env.restartEmulator();
        QTRY_COMPARE_WITH_TIMEOUT(env.navigator()->currentRoute(), routes::orders, 15000);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QCOMPARE(confirmations->waitingCount(), 0);
        QVERIFY(!awaitTask(SecureStorageService::read(PaymentConfirmations::savedEntry)));
        QVERIFY(!env.capturedPayments(true).contains(paymentId));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 365);
        QCOMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

    // Paid while signed out: sent neither without a session nor with another account's, and verified
    // once the account that paid signs in.
    void paymentMadeSignedOutWaitsForItsAccount()
    {
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        const QUrl checkoutPage = env.opened.last();
        const Json options = env.checkoutOptions(checkoutPage);
        awaitTask(env.app->authProvider()->logout());

        const Json outcome = PurchaseEnv::successOutcome(env.payAtGateway(options, true));
        const QString paymentId = PurchaseEnv::paymentIdOf(outcome);
        QCOMPARE(env.reportOutcome(checkoutPage, outcome), 200);
        PaymentConfirmations *confirmations = env.app->paymentConfirmations();
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QCOMPARE(env.snackBars.last().text,
                 PaymentConfirmations::waitingForAccountText(paymentId, env.fixture.options().demoEmail));

        // Another student signs in on this computer: the payment stays kept, unsent.
        Json &other = env.fixture.emulator().state().createAccount(QStringLiteral("other@velcarion.test"),
                                                                   QStringLiteral("Other Student"),
                                                                   QStringLiteral("email"));
        env.fixture.emulator().state().setPassword(other, QStringLiteral("another-pass"));
        QVERIFY(awaitTask(env.app->authProvider()->loginWithEmail(QStringLiteral("other@velcarion.test"),
                                                                  QStringLiteral("another-pass"))));
        QTest::qWait(1500);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 0);
        QCOMPARE(confirmations->waitingCount(), 1);
        awaitTask(env.app->authProvider()->logout());
        const std::optional<QString> kept = awaitTask(SecureStorageService::read(PaymentConfirmations::savedEntry));
        QVERIFY2(kept && kept->contains(paymentId), "a sign-out keeps the payment");

        // The payer signs in: verified with their session.
        QVERIFY(env.signIn());
        QTRY_COMPARE(confirmations->waitingCount(), 0);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QVERIFY(!env.capturedPayments(true).contains(paymentId));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QTRY_COMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

    // Kept when the program ends: sent at its next start.
    void keptPaymentIsVerifiedAtTheNextStart()
    {
        QVERIFY(env.signIn());
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        const QUrl checkoutPage = env.opened.last();
        const Json outcome = PurchaseEnv::successOutcome(env.payAtGateway(env.checkoutOptions(checkoutPage), true));
        const QString paymentId = PurchaseEnv::paymentIdOf(outcome);
        env.fixture.stop();
        QCOMPARE(env.reportOutcome(checkoutPage, outcome), 200);
        QTRY_COMPARE(env.app->paymentConfirmations()->waitingCount(), 1);

        env.restartEmulator();
        env.restartApp();
        QTRY_COMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QTRY_COMPARE(env.app->paymentConfirmations()->waitingCount(), 0);
        QVERIFY(!env.capturedPayments(true).contains(paymentId));
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QTRY_COMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

    // The program quit with the checkout open and the student paid then: the next start listens
    // where the page posts, and takes the payment.
    void paymentMadeAfterTheProgramQuitReachesItsNextStart()
    {
        QVERIFY(env.signIn());
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        const QUrl checkoutPage = env.opened.last();
        const Json options = env.checkoutOptions(checkoutPage);
        env.closeApp();

        const Json outcome = PurchaseEnv::successOutcome(env.payAtGateway(options, true));
        const QString paymentId = PurchaseEnv::paymentIdOf(outcome);
        QVERIFY(env.reportOutcome(checkoutPage, outcome) != 200); // nobody listens: the page keeps it
        env.restartApp();
        QCOMPARE(env.reportOutcome(checkoutPage, outcome), 200);
        QTRY_COMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QCOMPARE(env.bodiesOf(verifyOrderPath).first().value("productName", ""),
                 std::string("Extend Masterclass Validity - 5 Years"));
        QTRY_VERIFY(!env.capturedPayments(true).contains(paymentId));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QTRY_COMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
        // Verified: its checkout has ended.
        QTRY_COMPARE(env.reportOutcome(checkoutPage, outcome), 403);
    }

    // A forged success is refused for good (dropped, its id shown) and does not spend the checkout:
    // the page's real payment is then taken and verified.
    void refusedPaymentIsDroppedAndTheCheckoutStillTakesTheRealOne()
    {
        QVERIFY(env.signIn());
        QQuickItem *page = env.openCourseDetail();
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        const QUrl checkoutPage = env.opened.last();
        const Json real = PurchaseEnv::successOutcome(env.payAtGateway(env.checkoutOptions(checkoutPage), true));
        const QString paymentId = PurchaseEnv::paymentIdOf(real);

        Json forged = real;
        forged["razorpay_signature"] = "0000forged";
        QCOMPARE(env.reportOutcome(checkoutPage, forged), 200);
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QCOMPARE(env.snackBars.last().text,
                 PaymentConfirmations::refusedText(paymentId, QStringLiteral("Payment signature verification failed")));
        QCOMPARE(env.snackBars.last().color, ShellOverlay::failureColor());
        QCOMPARE(env.app->paymentConfirmations()->waitingCount(), 0);
        QVERIFY(!awaitTask(SecureStorageService::read(PaymentConfirmations::savedEntry)));
        QTRY_VERIFY(PurchaseEnv::find(page, "enrollButton")->isEnabled());

        QCOMPARE(env.reportOutcome(checkoutPage, real), 200);
        QTRY_COMPARE(env.navigator()->currentRoute(), routes::orders);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 2);
        QVERIFY(!env.capturedPayments(true).contains(paymentId));
        QCOMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

private:
    PurchaseEnv env;
    bool browserOpens = true;
};

VELCARION_WINDOW_TEST_MAIN(CourseDetailPurchaseTest)
#include "test_course_detail_purchase.moc"
