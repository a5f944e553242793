#include "masterclass_detail_screen_state.h"

#include "core/money.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "plan_list_model.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/order_provider.h"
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
CurriculumProvider *MasterclassDetailScreenState::curriculumProvider() const { return m_curriculumProvider; }
void MasterclassDetailScreenState::setCurriculumProvider(CurriculumProvider *provider)
{
    m_curriculumProvider = provider;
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
    QPointer<OrderProvider> orders(m_orderProvider);
    QPointer<AuthProvider> authProvider(m_authProvider);
    QPointer<CurriculumProvider> curriculum(m_curriculumProvider);
    const int checkout = ++m_checkouts;
    m_checkout->service.startCheckout(
        QStringLiteral("%1 Years Full Access").arg(plan.years), email,
        [self, keeper](const PaymentFailureResponse &result) { onPaymentFailure(self, keeper, result); },
        [self, keeper, orders, authProvider, curriculum, plan, checkout,
         createdOrderId](const PaymentSuccessResponse &result) {
            // Bound to the orders holder, not the page: the payment is verified after the page has gone.
            detach(orders, onPaymentSuccess(self, keeper, orders, authProvider, curriculum, plan, checkout, result,
                                            createdOrderId));
        },
        mobile, plan.price, createdOrderId,
        [self, keeper](const ExternalWalletResponse &result) { onExternalWallet(self, keeper, result); });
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
                                                          QPointer<OrderProvider> orders, QPointer<AuthProvider> auth,
                                                          QPointer<CurriculumProvider> curriculum, Plan plan,
                                                          int checkout, PaymentSuccessResponse result,
                                                          std::optional<QString> createdOrderId)
{
    if (!orders)
        co_return;
    // A payment from an earlier checkout of the page leaves the page to the checkout it opened since.
    if (shownFor(page, checkout)) {
        page->setPaymentInBrowser(false);
        page->setProcessing(true); // also for a payment that went through after it was cancelled here
    }

    const QString productName = QStringLiteral("Extend Masterclass Validity - %1 Years").arg(plan.years);
    Json customer = Json::object();
    const std::optional<UserModel> user = auth ? auth->user() : std::nullopt;
    customer["name"] = toStd(user ? user->name : QStringLiteral("Student"));
    customer["email"] = toStd(user ? user->email : QString());
    customer["mobile"] = toStd(user ? user->mobile.value_or(QString()) : QString());

    const std::optional<QString> gatewayOrderId = result.orderId ? result.orderId : createdOrderId;
    const bool verified = co_await orders->purchaseProduct(std::move(customer), productName, gatewayOrderId,
                                                           result.paymentId, result.signature, plan.price,
                                                           plan.years);
    if (shownFor(page, checkout))
        page->setProcessing(false);
    if (keeper)
        keeper->releaseIfDone();

    if (!verified) {
        const QString error = orders ? orders->errorMessage().value_or(QString()) : QString();
        ShellOverlay::instance()->showSnackBar(error.isEmpty() ? enrollmentFailedText : error,
                                               ShellOverlay::failureColor());
        co_return;
    }
    if (auth)
        co_await auth->refreshEntitlements();
    if (curriculum)
        detach(curriculum, curriculum->loadCurriculum());
    ShellOverlay::instance()->showSnackBar(successText, ShellOverlay::successColor(), 4000);
    // Only a page still shown, and not busy with a later checkout, gives way to the orders.
    if (shownFor(page, checkout) && !page->m_isProcessing && page->m_navigator)
        page->m_navigator->replace(routes::orders);
}

} // namespace velcarion
