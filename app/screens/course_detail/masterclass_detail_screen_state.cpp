#include "masterclass_detail_screen_state.h"

#include "core/money.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "plan_list_model.h"
#include "providers/auth_provider.h"
#include "providers/order_provider.h"
#include "services/payment_confirmations.h"
#include "widgets/shell_overlay.h"

namespace velcarion {

// Owns a page's checkout service. When the page goes while a checkout is open, it moves to the
// orders holder and stays until that checkout's outcome has been handled.
class CheckoutKeeper : public QObject {
public:
    explicit CheckoutKeeper(QObject *parent) : QObject(parent) {}

    // The page is gone: free once no checkout page can send a payment any more.
    void releaseIfDone()
    {
        if (detached && !service.hasOpenCheckout())
            deleteLater();
    }

    RazorpayService service;
    bool detached = false;
};

MasterclassDetailScreenState::MasterclassDetailScreenState(QObject *parent)
    : QObject(parent), m_plans(new PlanListModel(this)), m_checkout(new CheckoutKeeper(this))
{
    m_plans->select(m_selectedYears);
}

MasterclassDetailScreenState::~MasterclassDetailScreenState() { dispose(); }

Navigator *MasterclassDetailScreenState::navigator() const { return m_navigator; }
void MasterclassDetailScreenState::setNavigator(Navigator *navigator) { m_navigator = navigator; }
OrderProvider *MasterclassDetailScreenState::orderProvider() const { return m_orderProvider; }
void MasterclassDetailScreenState::setOrderProvider(OrderProvider *provider) { m_orderProvider = provider; }
AuthProvider *MasterclassDetailScreenState::authProvider() const { return m_authProvider; }
void MasterclassDetailScreenState::setAuthProvider(AuthProvider *provider) { m_authProvider = provider; }

PaymentConfirmations *MasterclassDetailScreenState::paymentConfirmations() const { return m_paymentConfirmations; }
void MasterclassDetailScreenState::setPaymentConfirmations(PaymentConfirmations *confirmations)
{
    if (m_paymentConfirmations == confirmations)
        return;
    if (m_paymentConfirmations)
        disconnect(m_paymentConfirmations, nullptr, this, nullptr);
    m_paymentConfirmations = confirmations;
    if (!confirmations)
        return;
    // A payment of this page confirmed late: shown as a prompt one, the page giving way to the orders.
    connect(confirmations, &PaymentConfirmations::paymentVerified, this, [this](const QString &paymentId) {
        if (m_waitingPayments.remove(paymentId) && m_mounted && !m_isProcessing && m_navigator)
            m_navigator->replace(routes::orders);
    });
}

void MasterclassDetailScreenState::componentComplete()
{
    if (!m_navigator)
        return;
    // The page was pushed (or made the first page) just before its state completes.
    m_pageDepth = m_navigator->depth();
    connect(m_navigator, &Navigator::popRequested, this, [this] {
        if (m_navigator->depth() < m_pageDepth)
            dispose();
    });
    connect(m_navigator, &Navigator::replaceRequested, this, [this] {
        if (m_navigator->depth() == m_pageDepth)
            dispose();
    });
    connect(m_navigator, &Navigator::pushAndRemoveAllRequested, this, [this] { dispose(); });
}

void MasterclassDetailScreenState::dispose()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    // A payment may still come from the browser: its checkout outlives the page.
    if (m_checkout->service.hasOpenCheckout() && m_orderProvider) {
        m_checkout->detached = true;
        m_checkout->setParent(m_orderProvider);
        return;
    }
    m_checkout->service.dispose();
}

QString MasterclassDetailScreenState::selectedPlanText() const
{
    return QStringLiteral("Selected Plan (%1 Yrs)").arg(m_selectedYears);
}

QString MasterclassDetailScreenState::selectedPriceText() const { return rupeeText(m_selectedPrice); }

void MasterclassDetailScreenState::selectPlan(int years)
{
    if (m_isProcessing)
        return; // the purchase under way is for the plan pressed
    const ValidityPlan *plan = PlanListModel::planFor(years);
    if (!plan || (plan->years == m_selectedYears && plan->price == m_selectedPrice))
        return;
    m_selectedYears = plan->years;
    m_selectedPrice = plan->price;
    m_plans->select(plan->years);
    emit selectedPlanChanged();
}

void MasterclassDetailScreenState::setProcessing(bool on)
{
    if (m_isProcessing == on)
        return;
    m_isProcessing = on;
    emit isProcessingChanged();
}

void MasterclassDetailScreenState::setPaymentInBrowser(bool on)
{
    if (m_paymentInBrowser == on)
        return;
    m_paymentInBrowser = on;
    emit paymentInBrowserChanged();
}

void MasterclassDetailScreenState::enroll()
{
    if (m_isProcessing || !m_mounted)
        return; // the button is disabled meanwhile; a key press must not start a second purchase
    detach(this, handleEnroll());
}

void MasterclassDetailScreenState::cancelPayment()
{
    if (m_paymentInBrowser && m_mounted)
        m_checkout->service.cancelCheckout();
}

Task<void> MasterclassDetailScreenState::handleEnroll()
{
    setProcessing(true);
    AuthProvider *auth = m_authProvider;
    const Plan plan{m_selectedYears, m_selectedPrice};

    const std::optional<QString> createdOrderId =
        co_await whileAlive(this, m_checkout->service.createRazorpayOrder(plan.price));
    if (!m_mounted)
        co_return;

    const std::optional<UserModel> user = auth ? auth->user() : std::nullopt;
    std::optional<QString> email;
    std::optional<QString> mobile;
    if (user) {
        email = user->email;
        mobile = user->mobile;
    }
    // The handlers hold no reference to the page: they also run once it is gone.
    QPointer<MasterclassDetailScreenState> self(this);
    QPointer<CheckoutKeeper> keeper(m_checkout);
    QPointer<PaymentConfirmations> confirmations(m_paymentConfirmations);
    const int checkout = ++m_checkouts;
    // What a payment of this checkout is verified as, kept with the checkout (also for a later run).
    const Json context = PaymentConfirmations::checkoutContext(plan.years, plan.price, createdOrderId, user);
    m_checkout->service.startCheckout(
        QStringLiteral("%1 Years Full Access").arg(plan.years), email,
        [self, keeper](const PaymentFailureResponse &result) { onPaymentFailure(self, keeper, result); },
        [self, keeper, confirmations, checkout, context](const PaymentSuccessResponse &result) {
            if (!confirmations)
                return;
            // Bound to the confirmations, not the page: the payment is verified after the page has gone.
            detach(confirmations.data(), onPaymentSuccess(self, keeper, confirmations, checkout,
                                                          PaymentConfirmations::paymentFrom(context, result)));
        },
        mobile, plan.price, createdOrderId,
        [self, keeper](const ExternalWalletResponse &result) { onExternalWallet(self, keeper, result); }, context);
    setPaymentInBrowser(m_checkout->service.hasOpenCheckout());
}

bool MasterclassDetailScreenState::endWithoutPayment(const QPointer<MasterclassDetailScreenState> &page,
                                                     const QPointer<CheckoutKeeper> &keeper)
{
    if (!shown(page)) {
        if (keeper)
            keeper->releaseIfDone();
        return false;
    }
    page->setPaymentInBrowser(false);
    page->setProcessing(false);
    return true;
}

void MasterclassDetailScreenState::onPaymentFailure(QPointer<MasterclassDetailScreenState> page,
                                                    QPointer<CheckoutKeeper> keeper,
                                                    const PaymentFailureResponse &result)
{
    if (!endWithoutPayment(page, keeper))
        return;
    // The checkout always names what happened; a bare failure still reads as a sentence.
    const QString message = result.message.value_or(QStringLiteral("unknown error"));
    ShellOverlay::instance()->showSnackBar(failurePrefix + message, ShellOverlay::failureColor());
}

void MasterclassDetailScreenState::onExternalWallet(QPointer<MasterclassDetailScreenState> page,
                                                    QPointer<CheckoutKeeper> keeper,
                                                    const ExternalWalletResponse &result)
{
    // The wallet takes the payment outside the checkout, so no outcome will come back here: the
    // page is free again, and the purchase shows under the orders once the platform has it.
    if (!endWithoutPayment(page, keeper))
        return;
    const QString wallet = result.walletName.value_or(QStringLiteral("your wallet"));
    ShellOverlay::instance()->showSnackBar(
        QStringLiteral("Finish the payment in %1; your access is activated once the payment is confirmed.")
            .arg(wallet));
}

Task<void> MasterclassDetailScreenState::onPaymentSuccess(QPointer<MasterclassDetailScreenState> page,
                                                          QPointer<CheckoutKeeper> keeper,
                                                          QPointer<PaymentConfirmations> confirmations, int checkout,
                                                          PendingPayment payment)
{
    if (!confirmations)
        co_return;
    // A payment from an earlier checkout of the page leaves the page to the checkout it opened since.
    if (shownFor(page, checkout)) {
        page->setPaymentInBrowser(false);
        page->setProcessing(true); // also for a payment that went through after it was cancelled here
        page->m_waitingPayments.insert(payment.paymentId);
    }
    const QString paymentId = payment.paymentId;
    // The confirmations tell the student how it went (and, once verified, refresh the access).
    const PaymentConfirmations::Result result = co_await confirmations->receive(std::move(payment));
    if (keeper)
        keeper->releaseIfDone();
    if (!shownFor(page, checkout))
        co_return;
    page->setProcessing(false);
    if (result != PaymentConfirmations::Result::Waiting)
        page->m_waitingPayments.remove(paymentId);
    // Only a page still shown, and not busy with a later checkout, gives way to the orders.
    if (result == PaymentConfirmations::Result::Verified && page->m_navigator)
        page->m_navigator->replace(routes::orders);
}

} // namespace velcarion
