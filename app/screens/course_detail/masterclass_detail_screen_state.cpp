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

MasterclassDetailScreenState::MasterclassDetailScreenState(QObject *parent)
    : QObject(parent), m_plans(new PlanListModel(this)), m_razorpayService(std::make_unique<RazorpayService>())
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
    m_razorpayService->dispose();
}

QString MasterclassDetailScreenState::selectedPlanText() const
{
    return QStringLiteral("Selected Plan (%1 Yrs)").arg(m_selectedYears);
}

QString MasterclassDetailScreenState::selectedPriceText() const { return rupeeText(m_selectedPrice); }

void MasterclassDetailScreenState::selectPlan(int years)
{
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

void MasterclassDetailScreenState::enroll()
{
    if (m_isProcessing || !m_mounted)
        return; // the button is disabled meanwhile; a key press must not start a second purchase
    [[maybe_unused]] Task<void> running = handleEnroll();
}

Task<void> MasterclassDetailScreenState::handleEnroll()
{
    QPointer<MasterclassDetailScreenState> self(this);
    setProcessing(true);
    AuthProvider *auth = m_authProvider;

    // The order is created for the price selected now ...
    const std::optional<QString> createdOrderId = co_await m_razorpayService->createRazorpayOrder(m_selectedPrice);
    if (!self || !m_mounted)
        co_return;

    // ... and the checkout opened with the plan selected once the order exists.
    const std::optional<UserModel> user = auth ? auth->user() : std::nullopt;
    std::optional<QString> email;
    std::optional<QString> mobile;
    if (user) {
        email = user->email;
        mobile = user->mobile;
    }
    m_razorpayService->startCheckout(
        QStringLiteral("%1 Years Full Access").arg(m_selectedYears), email,
        [this](const PaymentFailureResponse &result) { onPaymentFailure(result); },
        [this, createdOrderId](const PaymentSuccessResponse &result) {
            [[maybe_unused]] Task<void> verifying = onPaymentSuccess(result, createdOrderId);
        },
        mobile, m_selectedPrice, createdOrderId,
        [this](const ExternalWalletResponse &result) { onExternalWallet(result); });
}

void MasterclassDetailScreenState::onPaymentFailure(const PaymentFailureResponse &result)
{
    if (!m_mounted)
        return;
    setProcessing(false);
    // The checkout always names what happened; a bare failure still reads as a sentence.
    const QString message = result.message.value_or(QStringLiteral("unknown error"));
    ShellOverlay::instance()->showSnackBar(failurePrefix + message, ShellOverlay::failureColor());
}

void MasterclassDetailScreenState::onExternalWallet(const ExternalWalletResponse &result)
{
    if (!m_mounted)
        return;
    // The wallet takes the payment outside the checkout, so no outcome will come back here: the
    // page is free again, and the purchase shows under the orders once the platform has it.
    setProcessing(false);
    const QString wallet = result.walletName.value_or(QStringLiteral("your wallet"));
    ShellOverlay::instance()->showSnackBar(
        QStringLiteral("Finish the payment in %1; your access is activated once the payment is confirmed.")
            .arg(wallet));
}

Task<void> MasterclassDetailScreenState::onPaymentSuccess(PaymentSuccessResponse result,
                                                          std::optional<QString> createdOrderId)
{
    QPointer<MasterclassDetailScreenState> self(this);
    QPointer<OrderProvider> orders = m_orderProvider;
    QPointer<AuthProvider> auth = m_authProvider;
    QPointer<CurriculumProvider> curriculum = m_curriculumProvider;
    if (!orders)
        co_return;

    // The plan selected when the payment went through.
    const int years = m_selectedYears;
    const double amount = m_selectedPrice;
    const QString productName = QStringLiteral("Extend Masterclass Validity - %1 Years").arg(years);

    Json customer = Json::object();
    const std::optional<UserModel> user = auth ? auth->user() : std::nullopt;
    customer["name"] = toStd(user ? user->name : QStringLiteral("Student"));
    customer["email"] = toStd(user ? user->email : QString());
    customer["mobile"] = toStd(user ? user->mobile.value_or(QString()) : QString());

    const std::optional<QString> gatewayOrderId = result.orderId ? result.orderId : createdOrderId;
    const bool verified = co_await orders->purchaseProduct(std::move(customer), productName, gatewayOrderId,
                                                           result.paymentId, result.signature, amount, years);
    if (!self || !m_mounted)
        co_return;
    setProcessing(false);

    if (!verified) {
        const QString error = orders ? orders->errorMessage().value_or(QString()) : QString();
        ShellOverlay::instance()->showSnackBar(error.isEmpty() ? enrollmentFailedText : error,
                                               ShellOverlay::failureColor());
        co_return;
    }
    if (auth)
        co_await auth->refreshEntitlements();
    if (!self || !m_mounted)
        co_return;
    if (curriculum)
        [[maybe_unused]] Task<void> reloading = curriculum->loadCurriculum();
    ShellOverlay::instance()->showSnackBar(successText, ShellOverlay::successColor(), 4000);
    if (m_navigator)
        m_navigator->replace(routes::orders);
}

} // namespace velcarion
