#pragma once
// The course detail page's state: the selected validity plan and the in-app purchase (gateway
// order, checkout in the browser, payment verification, entitlement refresh, curriculum reload,
// then the orders page in place of this one).
//
// MasterclassDetailScreen.qml creates it with the holders and the navigator as required
// properties. The page counts as shown from its creation until the navigator takes it off the
// stack (back, or a replace or reset of the stack); from then on no navigation comes from it. A
// checkout still open then lives on with the orders holder: a payment made after the page was left
// is still verified, the access refreshed and the outcome shown over whatever page is up.
//
// A payment is handed to the payment confirmations, which keep it until the backend has answered
// for it; a late confirmation while the page is still shown and idle leads to the orders as a prompt
// one does.
//
// The plan is fixed from the press of the button until the outcome: the order, the checkout and the
// verification all carry the plan pressed. A payment is verified as the plan of the checkout it was
// made in, also when it comes from an earlier checkout of this page (cancelled here, and paid in a
// browser tab left open): that one is verified like a payment made after leaving the page, and the
// page goes on with its own checkout.

#include "engine/task.h"
#include "models/pending_payment.h"
#include "services/payment_confirmations.h"
#include "services/razorpay_service.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class AuthProvider;
class CheckoutKeeper;
class Navigator;
class OrderProvider;
class PlanListModel;

class MasterclassDetailScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/order_provider.h")
    Q_MOC_INCLUDE("plan_list_model.h")

    Q_PROPERTY(velcarion::Navigator *navigator READ navigator WRITE setNavigator REQUIRED FINAL)
    Q_PROPERTY(velcarion::OrderProvider *orderProvider READ orderProvider WRITE setOrderProvider REQUIRED FINAL)
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider WRITE setAuthProvider REQUIRED FINAL)
    Q_PROPERTY(velcarion::PaymentConfirmations *paymentConfirmations READ paymentConfirmations
                   WRITE setPaymentConfirmations REQUIRED FINAL)

    Q_PROPERTY(velcarion::PlanListModel *planModel READ planModel CONSTANT FINAL)
    Q_PROPERTY(int selectedYears READ selectedYears NOTIFY selectedPlanChanged FINAL)
    Q_PROPERTY(double selectedPrice READ selectedPrice NOTIFY selectedPlanChanged FINAL)
    Q_PROPERTY(QString selectedPlanText READ selectedPlanText NOTIFY selectedPlanChanged FINAL)
    Q_PROPERTY(QString selectedPriceText READ selectedPriceText NOTIFY selectedPlanChanged FINAL)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged FINAL)
    // The checkout is open in the browser and its outcome awaited.
    Q_PROPERTY(bool paymentInBrowser READ paymentInBrowser NOTIFY paymentInBrowserChanged FINAL)

public:
    static inline const QString successText = PaymentConfirmations::successText();
    static inline const QString failurePrefix = QStringLiteral("Payment cancelled or failed: ");

    explicit MasterclassDetailScreenState(QObject *parent = nullptr);
    ~MasterclassDetailScreenState() override;

    Navigator *navigator() const;
    void setNavigator(Navigator *navigator);
    OrderProvider *orderProvider() const;
    void setOrderProvider(OrderProvider *provider);
    AuthProvider *authProvider() const;
    void setAuthProvider(AuthProvider *provider);
    PaymentConfirmations *paymentConfirmations() const;
    void setPaymentConfirmations(PaymentConfirmations *confirmations);

    PlanListModel *planModel() const { return m_plans; }
    int selectedYears() const { return m_selectedYears; }
    double selectedPrice() const { return m_selectedPrice; }
    QString selectedPlanText() const;
    QString selectedPriceText() const;
    bool isProcessing() const { return m_isProcessing; }
    bool paymentInBrowser() const { return m_paymentInBrowser; }
    // The page is on the navigator's stack and its state not disposed.
    bool isMounted() const { return m_mounted; }

    // Selects the plan of years; other values, and any while an enrolment runs, are ignored.
    Q_INVOKABLE void selectPlan(int years);
    // The button: runs handleEnroll without awaiting it.
    Q_INVOKABLE void enroll();
    // Stops waiting for the checkout in the browser; ends processing as a cancelled payment.
    Q_INVOKABLE void cancelPayment();
    Task<void> handleEnroll();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void selectedPlanChanged();
    void isProcessingChanged();
    void paymentInBrowserChanged();

private:
    struct Plan {
        int years = 0;
        double price = 0;
    };

    void setProcessing(bool on);
    void setPaymentInBrowser(bool on);
    // The outcome handlers run with or without the page: page is null or unmounted once it is gone.
    static void onPaymentFailure(QPointer<MasterclassDetailScreenState> page, QPointer<CheckoutKeeper> keeper,
                                 const PaymentFailureResponse &result);
    static Task<void> onPaymentSuccess(QPointer<MasterclassDetailScreenState> page, QPointer<CheckoutKeeper> keeper,
                                       QPointer<PaymentConfirmations> confirmations, int checkout,
                                       PendingPayment payment);
    static void onExternalWallet(QPointer<MasterclassDetailScreenState> page, QPointer<CheckoutKeeper> keeper,
                                 const ExternalWalletResponse &result);
    static bool shown(const QPointer<MasterclassDetailScreenState> &page) { return page && page->m_mounted; }
    // The page is shown and checkout is the last one it opened.
    static bool shownFor(const QPointer<MasterclassDetailScreenState> &page, int checkout)
    {
        return shown(page) && page->m_checkouts == checkout;
    }
    // A checkout ended without a payment: a page still shown is free for another attempt (true); once
    // the page has gone, its keeper is released when no checkout is open any more (false).
    static bool endWithoutPayment(const QPointer<MasterclassDetailScreenState> &page,
                                  const QPointer<CheckoutKeeper> &keeper);
    // The page left the stack: the checkout's handlers go and nothing follows from this page.
    void dispose();

    QPointer<Navigator> m_navigator;
    QPointer<OrderProvider> m_orderProvider;
    QPointer<AuthProvider> m_authProvider;
    QPointer<PaymentConfirmations> m_paymentConfirmations;

    PlanListModel *m_plans;
    CheckoutKeeper *m_checkout; // holds the page's RazorpayService
    int m_selectedYears = 5;
    double m_selectedPrice = 2450.0;
    bool m_isProcessing = false;
    bool m_paymentInBrowser = false;
    bool m_mounted = true;
    int m_pageDepth = 0; // the navigator's depth with this page on top
    int m_checkouts = 0; // how many checkouts this page opened
    QSet<QString> m_waitingPayments; // payments of this page that wait for the backend
};

} // namespace velcarion
