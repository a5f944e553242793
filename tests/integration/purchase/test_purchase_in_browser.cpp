// The purchase with a real browser as the student's: headless Chromium (Debian's chromium and
// chromium-driver, driven over WebDriver) opens what the app hands to the desktop. The app runs
// in a real window against the platform emulator; in the emulator's stand-in gateway the payer
// declines once and then pays, or closes the checkout. The Store tab's web checkout addresses open
// in the same browser, and the site's checkout page shows the student's details from them. A checkout
// tab closed without paying ends the enrolment as cancelled; a reloaded one goes on. A payment made in
// the tab of an earlier checkout buys that checkout's plan.

#include "purchase_env.h"

#include "providers/order_provider.h"
#include "screens/main_navigation/store/shop_screen_state.h"
#include "support/qml_warning_gate.h"
#include "support/web_driver.h"

#include <QFile>
#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// A student whose details need encoding in an address: blanks, an ampersand, an apostrophe,
// letters outside ASCII and plus signs.
emulator::EmulatorOptions studentOptions()
{
    emulator::EmulatorOptions options;
    options.demoName = QStringLiteral("Åsa Nørgaard & Sons' Café");
    options.demoEmail = QStringLiteral("asa+store@velcarion.test");
    options.demoMobile = QStringLiteral("+91 98765 43210");
    return options;
}

} // namespace

class PurchaseInBrowserTest : public QObject {
    Q_OBJECT

public:
    PurchaseInBrowserTest() : env(studentOptions()) {}

private slots:
    void initTestCase()
    {
        // No browser is a failure, never a skip: the purchase is only proven in one.
        QVERIFY2(browser.start(), qPrintable(browser.lastError()));
    }

    void init()
    {
        env.openApp();
        QVERIFY(env.signIn());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            keepEvidence();
        env.closeApp();
    }

    void declinedOnceThenPaid()
    {
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.last()), qPrintable(browser.lastError()));

        // The gateway's checkout over the app's page, for the plan and the student.
        const QString amount = browser.waitForElement(QStringLiteral("#emu-amount"));
        QVERIFY2(!amount.isEmpty(), qPrintable(browser.lastError()));
        QCOMPARE(browser.text(amount), QStringLiteral("₹2450.00"));
        const QString checkout = browser.text(browser.findElement(QStringLiteral("#emu-checkout")));
        QVERIFY2(checkout.contains(QStringLiteral("5 Years Full Access")), qPrintable(checkout));
        QVERIFY2(checkout.contains(QStringLiteral("asa+store@velcarion.test")), qPrintable(checkout));

        // Declined: the page offers another try and the app goes on waiting.
        QVERIFY(browser.click(browser.waitForElement(QStringLiteral("#emu-pay-failure"))));
        QVERIFY2(browser.waitForScript(QStringLiteral("return !document.getElementById('retry').hidden")),
                 qPrintable(browser.lastError()));
        QCOMPARE(browser.text(browser.findElement(QStringLiteral("#status"))),
                 QStringLiteral("The payment did not go through."));
        QVERIFY(PurchaseEnv::detailState(page)->isProcessing());
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 0);

        // Paid on the second try.
        QVERIFY(browser.click(browser.findElement(QStringLiteral("#retry"))));
        QVERIFY(browser.click(browser.waitForElement(QStringLiteral("#emu-pay-success"))));
        QVERIFY2(browser.waitForScript(
                     QStringLiteral("return document.getElementById('status').textContent === 'Payment received.'")),
                 qPrintable(browser.lastError()));
        QCOMPARE(env.countOf("POST", QStringLiteral("/gateway/v1/payments")), 2);

        // The app verifies with the platform, refreshes the access and shows the new order.
        QTRY_COMPARE_WITH_TIMEOUT(env.navigator()->currentRoute(), routes::orders, 15000);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, MasterclassDetailScreenState::successText);
        QTRY_VERIFY(PurchaseEnv::find(env.currentPage(), "orderTile0"));
        QQuickItem *newest = PurchaseEnv::find(env.currentPage(), "orderTile0");
        QCOMPARE(PurchaseEnv::textOf(newest, "productName"), QStringLiteral("Extend Masterclass Validity - 5 Years"));
        QCOMPARE(PurchaseEnv::textOf(newest, "statusText"), QStringLiteral("Delivered"));
        QVERIFY(PurchaseEnv::textOf(newest, "orderSubtitle").endsWith(QStringLiteral(" • ₹2450")));
    }

    void cancelledInTheCheckout()
    {
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.last()), qPrintable(browser.lastError()));
        QVERIFY(browser.click(browser.waitForElement(QStringLiteral("#emu-cancel"))));
        QVERIFY2(browser.waitForScript(QStringLiteral(
                     "return document.getElementById('status').textContent === 'The payment was cancelled.'")),
                 qPrintable(browser.lastError()));

        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, QStringLiteral("Payment cancelled or failed: The payment was cancelled"));
        QCOMPARE(env.snackBars.first().color, ShellOverlay::failureColor());
        // The shell shows it over the page.
        QQuickItem *snackBar = env.window->findChild<QQuickItem *>(QStringLiteral("snackBarText"));
        QVERIFY(snackBar);
        QCOMPARE(snackBar->property("text").toString(), env.snackBars.first().text);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 0);
        QCOMPARE(env.countOf("POST", QStringLiteral("/gateway/v1/payments")), 0);
        QCOMPARE(env.currentPage(), page);
    }

    void closingTheCheckoutTabEndsTheEnrolment()
    {
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.openTab(env.opened.last()), qPrintable(browser.lastError()));
        QVERIFY2(!browser.waitForElement(QStringLiteral("#emu-amount")).isEmpty(), qPrintable(browser.lastError()));

        // Meanwhile the page says where the payment goes on.
        QVERIFY(!button->isEnabled());
        QQuickItem *note = PurchaseEnv::find(page, "browserPaymentNote");
        QVERIFY(note);
        QTRY_VERIFY(note->isVisible());
        QVERIFY(PurchaseEnv::find(note, "cancelPaymentButton")->isVisible());

        // The student closes the tab without paying: the page is free again within a few seconds.
        QVERIFY2(browser.closeTab(), qPrintable(browser.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
        QVERIFY(!note->isVisible());
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, QStringLiteral("Payment cancelled or failed: The payment was cancelled"));
        QCOMPARE(env.snackBars.first().color, ShellOverlay::failureColor());
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 0);
        QCOMPARE(env.currentPage(), page);
    }

    void reloadedCheckoutPageTakesThePayment()
    {
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        const qsizetype paidBefore = env.capturedPayments().size();
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.last()), qPrintable(browser.lastError()));
        QVERIFY2(!browser.waitForElement(QStringLiteral("#emu-amount")).isEmpty(), qPrintable(browser.lastError()));

        // The student reloads the tab: the same checkout is offered again, and paid.
        QVERIFY2(browser.reload(), qPrintable(browser.lastError()));
        const QString amount = browser.waitForElement(QStringLiteral("#emu-amount"));
        QVERIFY2(!amount.isEmpty(), qPrintable(browser.lastError()));
        QCOMPARE(browser.text(amount), QStringLiteral("₹2450.00"));
        QVERIFY(browser.click(browser.findElement(QStringLiteral("#emu-pay-success"))));
        QVERIFY2(browser.waitForScript(
                     QStringLiteral("return document.getElementById('status').textContent === 'Payment received.'")),
                 qPrintable(browser.lastError()));

        // The reload was no cancellation: the payment is verified and the orders follow.
        QTRY_COMPARE_WITH_TIMEOUT(env.navigator()->currentRoute(), routes::orders, 15000);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QCOMPARE(env.bodiesOf(verifyOrderPath).first().value("productName", ""),
                 std::string("Extend Masterclass Validity - 5 Years"));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QCOMPARE(env.snackBars.size(), 1);
        QCOMPARE(env.snackBars.first().text, MasterclassDetailScreenState::successText);
        QCOMPARE(env.capturedPayments().size(), paidBefore + 1);
        QCOMPARE(env.capturedPayments(true), QStringList());
    }

    void paymentInAnEarlierCheckoutsTabBuysThatCheckoutsPlan()
    {
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        const qsizetype paidBefore = env.capturedPayments().size();
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        MasterclassDetailScreenState *state = PurchaseEnv::detailState(page);
        QQuickItem *button = PurchaseEnv::find(page, "enrollButton");

        // The 5-year plan's checkout, left open and unpaid in its tab, and cancelled in the app.
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.at(0)), qPrintable(browser.lastError()));
        const QString firstTab = browser.currentTab();
        QCOMPARE(browser.text(browser.waitForElement(QStringLiteral("#emu-amount"))), QStringLiteral("₹2450.00"));
        QQuickItem *note = PurchaseEnv::find(page, "browserPaymentNote");
        QTRY_VERIFY(note->isVisible());
        env.click(PurchaseEnv::find(note, "cancelPaymentButton"));
        QTRY_VERIFY(button->isEnabled());
        env.dismissSnackBar();

        // Then the 10-year plan's, in a second tab.
        env.click(PurchaseEnv::find(page, "planCard10"));
        env.click(button);
        QTRY_COMPARE(env.opened.size(), 2);
        QVERIFY2(browser.openTab(env.opened.at(1)), qPrintable(browser.lastError()));
        const QString secondTab = browser.currentTab();
        QCOMPARE(browser.text(browser.waitForElement(QStringLiteral("#emu-amount"))), QStringLiteral("₹4500.00"));

        // The student pays in the first tab after all: that buys the 5-year plan ...
        QVERIFY2(browser.switchToTab(firstTab), qPrintable(browser.lastError()));
        QVERIFY(browser.click(browser.findElement(QStringLiteral("#emu-pay-success"))));
        QVERIFY2(browser.waitForScript(
                     QStringLiteral("return document.getElementById('status').textContent === 'Payment received.'")),
                 qPrintable(browser.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(env.bodiesOf(verifyOrderPath).size(), 1, 15000);
        const Json first = env.bodiesOf(verifyOrderPath).first();
        QCOMPARE(first.value("productName", ""), std::string("Extend Masterclass Validity - 5 Years"));
        QCOMPARE(first["yearsExtended"].dump(), std::string("5"));
        QCOMPARE(first["amount"].dump(), std::string("2450.0"));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QTRY_COMPARE(env.snackBars.size(), 2);
        QCOMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
        QCOMPARE(env.capturedPayments(true), QStringList());

        // ... while the page goes on waiting for the 10-year checkout, which is then paid as that plan.
        QCOMPARE(env.currentPage(), page);
        QVERIFY(state->isProcessing());
        QVERIFY(state->paymentInBrowser());
        QVERIFY2(browser.switchToTab(secondTab), qPrintable(browser.lastError()));
        QVERIFY(browser.click(browser.findElement(QStringLiteral("#emu-pay-success"))));
        QTRY_COMPARE_WITH_TIMEOUT(env.navigator()->currentRoute(), routes::orders, 15000);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 2);
        const Json second = env.bodiesOf(verifyOrderPath).last();
        QCOMPARE(second.value("productName", ""), std::string("Extend Masterclass Validity - 10 Years"));
        QCOMPARE(second["amount"].dump(), std::string("4500.0"));
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 15 * 365);
        QCOMPARE(env.capturedPayments().size(), paidBefore + 2);
        QCOMPARE(env.capturedPayments(true), QStringList());
        QCOMPARE(env.snackBars.size(), 3);
        QCOMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
        QVERIFY2(browser.closeTab(), qPrintable(browser.lastError()));
    }

    // The program quit with the checkout open; the student pays in the tab. The page keeps the payment,
    // says so with its id, and posts it again until the program, started again, has it.
    void paymentMadeWhileTheProgramIsClosedReachesItWhenItStartsAgain()
    {
        const int daysBefore = env.app->authProvider()->entitlements()->validity.daysRemaining;
        QQuickItem *page = env.openCourseDetail();
        QVERIFY(page);
        env.click(PurchaseEnv::find(page, "enrollButton"));
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.last()), qPrintable(browser.lastError()));
        QVERIFY2(!browser.waitForElement(QStringLiteral("#emu-amount")).isEmpty(), qPrintable(browser.lastError()));

        env.closeApp();
        QVERIFY(browser.click(browser.findElement(QStringLiteral("#emu-pay-success"))));
        QVERIFY2(browser.waitForScript(QStringLiteral(
                     "return document.getElementById('status').textContent === "
                     "'Velcarion Masterclass could not be reached.' && "
                     "document.getElementById('hint').textContent.indexOf('Payment id: pay_') >= 0")),
                 qPrintable(browser.lastError()));
        QCOMPARE(env.capturedPayments(true).size(), 1);

        env.restartApp();
        QVERIFY2(browser.waitForScript(QStringLiteral(
                     "return document.getElementById('status').textContent === 'Payment received.' && "
                     "document.getElementById('hint').textContent.indexOf('It reached Velcarion Masterclass') === 0"),
                                       20000),
                 qPrintable(browser.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(env.capturedPayments(true), QStringList(), 15000);
        QCOMPARE(env.bodiesOf(verifyOrderPath).size(), 1);
        QTRY_VERIFY(env.app->authProvider()->entitlements()->validity.daysRemaining >= daysBefore + 5 * 365);
        QTRY_VERIFY(!env.snackBars.isEmpty());
        QTRY_COMPARE(env.snackBars.last().text, MasterclassDetailScreenState::successText);
    }

    void storeCheckoutAddressesOpenInTheBrowser_data()
    {
        QTest::addColumn<int>("product");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("ships");
        QTest::newRow("book") << int(ShopScreenState::Book)
                              << "Velcarion Equity Trading Handbook (printed book)" << true;
        QTest::newRow("course") << int(ShopScreenState::Course) << "Velcarion Masterclass - 2-Year Access" << false;
        QTest::newRow("bundle") << int(ShopScreenState::Bundle) << "Velcarion Masterclass + Handbook Bundle" << true;
    }
    void storeCheckoutAddressesOpenInTheBrowser()
    {
        QFETCH(int, product);
        QFETCH(QString, title);
        QFETCH(bool, ships);

        ShopScreenState store;
        store.setProperty("authProvider", QVariant::fromValue(env.app->authProvider()));
        store.buy(ShopScreenState::Product(product));
        QTRY_COMPARE(env.opened.size(), 1);
        QVERIFY2(browser.navigate(env.opened.last()), qPrintable(browser.lastError()));

        // The site's checkout page reads the student back from the address, decoded.
        const QString heading = browser.waitForElement(QStringLiteral("h1"));
        QVERIFY2(!heading.isEmpty(), qPrintable(browser.lastError()));
        QCOMPARE(browser.text(heading), title);
        const emulator::EmulatorOptions &student = env.fixture.options();
        QCOMPARE(browser.property(browser.findElement(QStringLiteral("#name")), QStringLiteral("value")).toString(),
                 student.demoName);
        QCOMPARE(browser.property(browser.findElement(QStringLiteral("#email")), QStringLiteral("value")).toString(),
                 student.demoEmail);
        QCOMPARE(browser.property(browser.findElement(QStringLiteral("#phone")), QStringLiteral("value")).toString(),
                 student.demoMobile);
        QCOMPARE(!browser.findElement(QStringLiteral("#pincode")).isEmpty(), ships);
    }

private:
    // What the browser showed and logged when a case failed, beside the test's binary.
    void keepEvidence()
    {
        const QString name = QStringLiteral("purchase_in_browser_%1").arg(QString::fromLatin1(QTest::currentTestFunction()));
        QFile shot(name + QStringLiteral(".png"));
        if (shot.open(QIODevice::WriteOnly))
            shot.write(browser.screenshot());
        qWarning().noquote() << "browser at" << browser.currentUrl().toString() << "\n"
                             << browser.consoleLog().join(QLatin1Char('\n'));
    }

    PurchaseEnv env;
    WebDriver browser;
};

VELCARION_WINDOW_TEST_MAIN(PurchaseInBrowserTest)
#include "test_purchase_in_browser.moc"
