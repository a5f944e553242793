/*
 * Keeps payments the checkout reported as received until the backend answers for them, saving the
 * list to secure storage so a later run sends them again. receive adds a payment once by id, saves
 * it and tries it; resume loads the saved list once, restores checkouts the last run left open and
 * tries every sendable payment. attempt sends one payment through the order provider. No answer
 * schedules a retry with a growing delay on the single-shot m_retry timer, while a refusal or
 * verification removes the payment, saves the list and tells the student. m_sending keeps one
 * verification per payment in flight, and m_attempts holds each payment's failures, next retry
 * time and whether the student was told.
 */
#include "services/payment_confirmations.h"

#include "core/logging.h"
#include "core/money.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/order_provider.h"
#include "services/secure_storage_service.h"
#include "widgets/shell_overlay.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace velcarion {

namespace {

// Indexed by the failures counted before the current one: the first retry waits 5 s, the second 15
// s, the third 60 s, and the fourth and every later one 300 s.
const QList<int> usualDelaysMs{5000, 15000, 60000, 300000};
// An empty test list restores the usual delays, so attempt's at() always has an element to read.
QList<int> g_delaysMs = usualDelaysMs;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

std::optional<QString> textMember(const Json &object, const char *name)
{
    auto it = object.find(name);
    // A non-string or empty text counts as absent.
    if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
        return std::nullopt;
    return toQ(it->get<std::string>());
}

} // namespace

PaymentConfirmations::PaymentConfirmations(AuthProvider *auth, std::function<OrderProvider *()> orders,
                                           CurriculumProvider *curriculum, QObject *parent)
    : QObject(parent), m_auth(auth), m_orders(std::move(orders)), m_curriculum(curriculum), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    // Without force, a timer firing sends only payments whose retry time has passed.
    connect(m_retry, &QTimer::timeout, this, [this] { attemptDue(false); });
    // Its account signing in sends a waiting payment at once.
    if (m_auth)
        connect(m_auth, &AuthProvider::userChanged, this, [this] {
            // Only a change to a signed-in user sends, and the force sends every payment that
            // session may send, whatever its retry time.
            if (m_auth && m_auth->user())
                attemptDue(true);
        });
}

PaymentConfirmations::~PaymentConfirmations() = default;

QList<int> PaymentConfirmations::retryDelaysMs() { return g_delaysMs; }

void PaymentConfirmations::setRetryDelaysForTesting(QList<int> delaysMs)
{
    g_delaysMs = delaysMs.isEmpty() ? usualDelaysMs : std::move(delaysMs);
}

QString PaymentConfirmations::waitingText(const QString &paymentId)
{
    return QStringLiteral("Payment %1 was received and is being confirmed. Your access is activated as soon as "
                          "it is; there is nothing more to do.")
        .arg(paymentId);
}

QString PaymentConfirmations::waitingForAccountText(const QString &paymentId, const QString &email)
{
    const QString who = email.isEmpty() ? QStringLiteral("the account that paid") : email;
    return QStringLiteral("Payment %1 was received. It is confirmed when you sign in as %2.").arg(paymentId, who);
}

QString PaymentConfirmations::refusedText(const QString &paymentId, const QString &error)
{
    return QStringLiteral("The payment could not be confirmed: %1. Quote payment id %2 to support.")
        .arg(error, paymentId);
}

QString PaymentConfirmations::enrollmentFailedText() { return QStringLiteral("Enrollment failed"); }

QString PaymentConfirmations::successText()
{
    return QStringLiteral("🎉 Masterclass Enrolled & Activated Successfully!");
}

Json PaymentConfirmations::checkoutContext(int years, double amount, const std::optional<QString> &createdOrderId,
                                           const std::optional<UserModel> &user)
{
    Json customer = Json::object();
    // Without a user, the customer is "Student" with empty email and mobile, and the account
    // fields stay empty. mayBeSentNow then lets any session send the payment.
    customer["name"] = toStd(user ? user->name : QStringLiteral("Student"));
    customer["email"] = toStd(user ? user->email : QString());
    customer["mobile"] = toStd(user ? user->mobile.value_or(QString()) : QString());
    Json context = Json::object();
    context["years"] = years;
    context["amount"] = amount;
    // A missing order id is stored as JSON null, which textMember reads as absent, so paymentFrom
    // falls back.
    context["createdOrderId"] = createdOrderId ? Json(toStd(*createdOrderId)) : Json();
    context["accountId"] = toStd(user ? user->id : QString());
    context["accountEmail"] = toStd(user ? user->email : QString());
    context["customerDetails"] = std::move(customer);
    return context;
}

PendingPayment PaymentConfirmations::paymentFrom(const Json &context, const PaymentSuccessResponse &result)
{
    // A context that is not an object reads as empty, so every field below takes its fallback.
    const Json ctx = context.is_object() ? context : Json::object();
    PendingPayment payment;
    // Ids missing from the result take the values OrderProvider supplies. For the order id, the
    // result's own id wins over the one stored at checkout.
    payment.paymentId = result.paymentId.value_or(OrderProvider::standInPaymentId());
    payment.orderId = result.orderId ? *result.orderId
                                     : textMember(ctx, "createdOrderId").value_or(OrderProvider::standInOrderId());
    payment.signature = result.signature.value_or(OrderProvider::standInSignature());
    // Years are read as a double and truncated, so 2.0 gives 2. A non-number gives 0 and the
    // product name "... - 0 Years".
    payment.years = ctx.value("years", Json()).is_number() ? int(ctx["years"].get<double>()) : 0;
    payment.amount = ctx.value("amount", Json()).is_number() ? ctx["amount"].get<double>() : 0;
    payment.productName = QStringLiteral("Extend Masterclass Validity - %1 Years").arg(payment.years);
    const Json customer = ctx.value("customerDetails", Json());
    payment.customerDetails = customer.is_object()
        ? customer
        : Json{{"name", "Student"}, {"email", ""}, {"mobile", ""}};
    payment.accountId = textMember(ctx, "accountId").value_or(QString());
    payment.accountEmail = textMember(ctx, "accountEmail").value_or(QString());
    payment.receivedAtMs = nowMs();
    return payment;
}

int PaymentConfirmations::indexOf(const QString &paymentId) const
{
    // A linear scan, because the list holds only payments still awaiting an answer.
    for (qsizetype i = 0; i < m_payments.size(); ++i)
        if (m_payments.at(i).paymentId == paymentId)
            return int(i);
    return -1;
}

bool PaymentConfirmations::mayBeSentNow(const PendingPayment &payment) const
{
    // A checkout opened by nobody: the backend decides with whatever session there is.
    if (payment.accountId.isEmpty())
        return true;
    // Else only with the session of the account that paid.
    return m_auth && m_auth->user() && m_auth->user()->id == payment.accountId;
}

Task<void> PaymentConfirmations::save()
{
    // The count is taken before the first await, so the log reports the list as it was when saving
    // began.
    const int count = int(m_payments.size());
    try {
        // An empty list removes the stored entry instead of writing an empty one.
        if (m_payments.isEmpty())
            co_await SecureStorageService::remove(savedEntry);
        else
            co_await SecureStorageService::write(savedEntry, PendingPayment::listToText(m_payments));
    } catch (...) {
        qCWarning(lcOrders).noquote() << "[PaymentConfirmations] The kept payments could not be saved:"
                                      << errorText(std::current_exception());
    }
    qCDebug(lcOrders) << "[PaymentConfirmations] Payments kept:" << count;
}

Task<PaymentConfirmations::Result> PaymentConfirmations::receive(PendingPayment payment)
{
    const QString id = payment.paymentId;
    qCDebug(lcOrders).noquote() << "[PaymentConfirmations] Payment received:" << id;
    // A duplicate id is neither added nor saved again, but it is still attempted. attempt answers
    // Waiting while a send for it is in flight.
    if (indexOf(id) < 0) {
        m_payments.append(std::move(payment));
        emit waitingCountChanged();
        // On disk before it goes anywhere: a program ended meanwhile sends it at its next start.
        co_await save();
    }
    co_return co_await attempt(id);
}

Task<void> PaymentConfirmations::resume()
{
    if (m_resumed)
        co_return;
    // The flag is set before the first await, so a second call made during the read returns at
    // once.
    m_resumed = true;
    std::optional<QString> text;
    try {
        text = co_await SecureStorageService::read(savedEntry);
    } catch (...) {
        qCWarning(lcOrders).noquote() << "[PaymentConfirmations] The kept payments could not be read:"
                                      << errorText(std::current_exception());
    }
    if (text) {
        bool added = false;
        for (PendingPayment &payment : PendingPayment::listFromText(*text)) {
            // A saved payment whose id already arrived through receive is skipped.
            if (indexOf(payment.paymentId) >= 0)
                continue;
            m_payments.append(std::move(payment));
            added = true;
        }
        if (added)
            emit waitingCountChanged();
    }

    // A page of a checkout the last run left open may still send its payment.
    m_restoredCheckouts = std::make_unique<CheckoutComponent>();
    m_restoredCheckouts->on(CheckoutComponent::eventPaymentSuccess, [this](int checkout, const CheckoutResult &r) {
        if (const auto *success = std::get_if<PaymentSuccessResponse>(&r))
            restoreCheckout(checkout, *success);
    });
    // Restored checkouts are reported through receive, whose id check skips payments already
    // loaded from storage.
    co_await m_restoredCheckouts->restoreSaved();

    // Forced because this is a fresh run: every sendable payment is sent now, whatever its stored
    // retry time.
    attemptDue(true);
}

void PaymentConfirmations::restoreCheckout(int checkout, const PaymentSuccessResponse &result)
{
    qCDebug(lcCheckout).noquote() << "[Razorpay] Payment Success: " + result.paymentId.value_or(QStringLiteral("null"));
    detach(this, receive(paymentFrom(m_restoredCheckouts->context(checkout), result)));
}

void PaymentConfirmations::attemptDue(bool force)
{
    const qint64 now = nowMs();
    for (const PendingPayment &payment : std::as_const(m_payments)) {
        if (!mayBeSentNow(payment))
            continue;
        if (!force && m_attempts.value(payment.paymentId).nextAtMs > now)
            continue;
        // Each payment is sent by its own detached task. attempt itself skips payments already in
        // flight.
        detach(this, attempt(payment.paymentId));
    }
    scheduleNext();
}

void PaymentConfirmations::scheduleNext()
{
    qint64 next = 0;
    const qint64 now = nowMs();
    for (const PendingPayment &payment : std::as_const(m_payments)) {
        const Attempts attempts = m_attempts.value(payment.paymentId);
        // The loop skips payments being sent, payments that never failed (they are not waiting on
        // the timer) and payments the current session may not send (a sign-in sends those).
        if (m_sending.contains(payment.paymentId) || attempts.failures == 0 || !mayBeSentNow(payment))
            continue;
        if (next == 0 || attempts.nextAtMs < next)
            next = attempts.nextAtMs;
    }
    if (next == 0) {
        m_retry->stop();
        return;
    }
    // A time already passed fires at once (0 ms), and the wait is capped at one day. The timeout
    // then sends the due payments and schedules again.
    m_retry->start(int(qBound<qint64>(0, next - now, 24LL * 60 * 60 * 1000)));
}

void PaymentConfirmations::tellWaiting(const PendingPayment &payment, bool signedInAsItsAccount)
{
    Attempts &attempts = m_attempts[payment.paymentId];
    // The student is told once per payment for as long as its attempts entry lives; the entry goes
    // when the payment is answered for.
    if (attempts.told)
        return;
    attempts.told = true;
    ShellOverlay::instance()->showSnackBar(signedInAsItsAccount
                                               ? waitingText(payment.paymentId)
                                               : waitingForAccountText(payment.paymentId, payment.accountEmail),
                                           ShellOverlay::successColor(), 8000);
}

Task<PaymentConfirmations::Result> PaymentConfirmations::attempt(QString paymentId)
{
    const int index = indexOf(paymentId);
    if (index < 0)
        co_return Result::Verified; // answered for meanwhile
    // A copy, because m_payments can change during the await below.
    const PendingPayment payment = m_payments.at(index);
    if (m_sending.contains(paymentId))
        co_return Result::Waiting;
    OrderProvider *orders = m_orders ? m_orders() : nullptr;
    // A payment of another account, or one made before any order provider exists, waits without
    // counting a failure, so no retry is timed for it.
    if (!mayBeSentNow(payment) || !orders) {
        tellWaiting(payment, false);
        co_return Result::Waiting;
    }

    // The id stays in m_sending across the await, so concurrent calls from attemptDue or receive
    // do not send the same payment twice.
    m_sending.insert(paymentId);
    const VerificationResult verification = co_await orders->verifyPurchase(
        payment.customerDetails, payment.productName, payment.orderId, payment.paymentId, payment.signature,
        payment.amount, payment.years);
    m_sending.remove(paymentId);

    if (verification.outcome == VerificationOutcome::NoAnswer) {
        Attempts &attempts = m_attempts[paymentId];
        const QList<int> delays = g_delaysMs;
        // With the usual delays, a payment with 0 failures waits 5000 ms. From 3 failures on, the
        // index is capped at 3 and every retry waits 300000 ms.
        const int delay = delays.at(qMin(attempts.failures, int(delays.size()) - 1));
        ++attempts.failures;
        attempts.nextAtMs = nowMs() + delay;
        qCDebug(lcOrders).noquote() << "[PaymentConfirmations] No answer for" << paymentId << "yet:"
                                    << verification.error << "- sent again in" << delay << "ms";
        tellWaiting(payment, mayBeSentNow(payment));
        scheduleNext();
        co_return Result::Waiting;
    }

    // Answered for: no longer kept.
    m_payments.removeAt(indexOf(paymentId));
    m_attempts.remove(paymentId);
    emit waitingCountChanged();
    // The list is saved before the student is told, so an answered payment is not sent again after
    // a restart.
    co_await save();
    scheduleNext();

    if (verification.outcome == VerificationOutcome::Refused) {
        qCDebug(lcOrders).noquote() << "[PaymentConfirmations] Payment refused:" << paymentId;
        // An empty error from the backend falls back to "Enrollment failed".
        const QString error = verification.error.isEmpty() ? enrollmentFailedText() : verification.error;
        ShellOverlay::instance()->showSnackBar(refusedText(paymentId, error), ShellOverlay::failureColor(), 10000);
        emit paymentRefused(paymentId);
        co_return Result::Refused;
    }

    qCDebug(lcOrders).noquote() << "[PaymentConfirmations] Payment verified:" << paymentId;
    CheckoutComponent::paymentVerified(paymentId);
    if (m_auth)
        co_await m_auth->refreshEntitlements();
    if (m_curriculum)
        detach(m_curriculum.data(), m_curriculum->loadCurriculum());
    ShellOverlay::instance()->showSnackBar(successText(), ShellOverlay::successColor(), 4000);
    emit paymentVerified(paymentId);
    co_return Result::Verified;
}

} // namespace velcarion
