/*
 * Holds the emulator's whole world in one JSON document: accounts, sessions, notes, questions,
 * orders, lecture progress, gateway orders and payments, Google tokens and the signing secrets.
 * loadOrSeed must run first; it restores the document from the state file or builds a fresh one,
 * then makes sure the demo account exists. Most methods that change the document call save, which
 * rewrites the whole file. Sessions and Google access tokens are stored under the SHA-256 hex of
 * the token, so lookups hash the presented token. Authorization codes live only in memory, and
 * publicSnapshot gives a copy without secrets.
 */
#include "platform_state.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

namespace velcarion::emulator {

namespace {

// A state file whose version differs from this value is refused by loadOrSeed.
constexpr int kStateVersion = 1;

// Anything that is not a string gives an invalid QDateTime, which callers treat as "no date".
QDateTime parseIso(const Json &value)
{
    if (!value.is_string())
        return {};
    return QDateTime::fromString(q(value.get<std::string>()), Qt::ISODateWithMs);
}

QByteArray base64Url(const QByteArray &data)
{
    // URL-safe alphabet without padding, as used for the parts of an ID token.
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Removes the members only the emulator needs from a record before it is answered.
Json withoutMembers(Json record, std::initializer_list<const char *> members)
{
    // The record comes in by value, so the stored copy keeps its members.
    for (const char *m : members)
        record.erase(m);
    return record;
}

Json accessOf(const Json &account)
{
    // Guards against a missing or non-object access member, so callers can read expiresAt and
    // totalYears without checks.
    Json access = account.value("access", Json::object());
    return access.is_object() ? access : Json::object();
}

} // namespace

QString textOf(const Json &object, const char *member)
{
    // Gives an empty string when the object is not an object, lacks the member, or holds a
    // non-string there.
    if (!object.is_object())
        return {};
    auto it = object.find(member);
    return it != object.end() && it->is_string() ? q(it->get<std::string>()) : QString();
}

QString isoUtc(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// A price matches a plan when it is within half a paisa, so 1800.0 gives 2 years and any price not
// in the table gives 0.
int yearsForPrice(double rupees)
{
    struct Plan { int years; double price; };
    static const Plan plans[] = {{1, 999.0}, {2, 1800.0}, {5, 2450.0}, {10, 4500.0}, {30, 6500.0}};
    for (const auto &p : plans)
        if (std::abs(p.price - rupees) < 0.005)
            return p.years;
    return 0;
}

PlatformState::PlatformState(const EmulatorOptions &options) : m_options(options) {}

QByteArray PlatformState::sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QString PlatformState::randomId(const QString &prefix, int length)
{
    // sizeof alphabet - 1 leaves out the terminating NUL, so each character is drawn from the 62
    // letters and digits.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id = prefix;
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return id;
}

QString PlatformState::randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // 32 random bytes are filled as eight 32-bit words; base64url without padding turns them into
    // 43 characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(base64Url(bytes));
}

void PlatformState::loadOrSeed()
{
    if (!m_options.stateFile.isEmpty() && QFile::exists(m_options.stateFile)) {
        QFile file(m_options.stateFile);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the state file " + s(m_options.stateFile));
        // Parsing without exceptions; a file that does not parse or is not an object of the
        // current version raises an error, and start then fails.
        Json data = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!data.is_object() || data.value("version", 0) != kStateVersion)
            throw std::runtime_error("the state file " + s(m_options.stateFile) + " is not an emulator state");
        m_data = std::move(data);
        qDebug() << "[PlatformState] Restored state from" << m_options.stateFile;
    } else {
        seed();
    }
    // Runs on both paths, so a restored state still gets the demo account and the demo password
    // the options name.
    applyDemoAccount();
    // The file is written right away, so a freshly seeded state exists on disk before the first
    // request.
    save();
}

void PlatformState::save() const
{
    // Without a state file everything lives only in memory for this run.
    if (m_options.stateFile.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous state intact.
    QSaveFile file(m_options.stateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[PlatformState] Cannot write the state file" << m_options.stateFile;
        return;
    }
    // The file holds the signing secrets and password hashes: owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(m_data.dump(2)));
    if (!file.commit())
        qWarning() << "[PlatformState] Cannot write the state file" << m_options.stateFile;
}

void PlatformState::seed()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_data = Json::object();
    m_data["version"] = kStateVersion;
    // Fresh random secrets on every seed: payment signatures and ID tokens from an earlier seeded
    // state no longer verify.
    m_data["secrets"] = {{"gatewayKeySecret", s(randomToken())}, {"idTokenKey", s(randomToken())}};
    m_data["counters"] = {{"order", 0}};
    // Lists keep insertion order, and readers walk them backwards to answer newest first; the maps
    // are keyed by id, token hash or account.
    for (const char *list : {"accounts", "notes", "questions", "orders"})
        m_data[list] = Json::array();
    for (const char *map : {"sessions", "progress", "gatewayOrders", "payments", "googleTokens"})
        m_data[map] = Json::object();

    auto answered = [&](const char *subject, const char *videoTitle, double at, const char *student, const char *title,
                        const char *description, const char *answer, int daysAgo) {
        // Seeded questions have an empty accountId, so they belong to no account.
        Json question = {{"id", s(randomId("qa_", 10))}, {"subject", subject}, {"videoTitle", videoTitle},
                         {"videoTimestamp", at}, {"title", title}, {"description", description},
                         {"userName", student}, {"createdAt", s(isoUtc(now.addDays(-daysAgo)))},
                         {"answers", Json::array()}, {"accountId", ""}};
        // The instructor's answer is dated one day after the question: with daysAgo 6 the question
        // is 6 days old and the answer 5.
        if (answer)
            question["answers"].push_back({{"id", s(randomId("ans_", 10))}, {"author", "Instructor"},
                                           {"content", answer}, {"isInstructor", true},
                                           {"createdAt", s(isoUtc(now.addDays(-daysAgo + 1)))}});
        m_data["questions"].push_back(question);
    };
    answered("m1", "Exchanges, Brokers and Demat Accounts", 9.0, "Priya S.", "Demat and trading account",
             "Do I need both a demat account and a trading account to buy shares?",
             "Yes. The trading account places the order; the demat account holds the shares once they are "
             "delivered. Most brokers open both together.", 6);
    answered("m2", "Anatomy of a Candlestick", 4.0, "Rahul K.", "Wick versus body",
             "Which matters more for a reversal, a long wick or a small body?",
             "Read them together: a long lower wick with a small body near the high shows buyers rejecting "
             "lower prices. Confirm with the next candle before acting.", 3);
    // A null answer leaves this question with an empty answers list.
    answered("m2", "Engulfing and Star Patterns", 11.0, "Anita M.", "Engulfing on low volume",
             "Is a bullish engulfing candle still valid when volume is below average?", nullptr, 1);
}

void PlatformState::applyDemoAccount()
{
    Json *account = accountByEmail(m_options.demoEmail);
    // Accounts and orders are created only when the demo email is not yet known, so restarting on
    // a saved state adds no second set of orders.
    if (!account) {
        Json &created = createAccount(m_options.demoEmail, m_options.demoName, "email");
        created["mobile"] = s(m_options.demoMobile);
        if (m_options.demoEnrolled)
            grantYears(created, m_options.demoAccessYears);
        account = &created;

        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString accountId = textOf(created, "id");
        // nextOrderNumber advances the counter in memory; the addOrder that follows saves it.
        Json book = {{"id", s(randomId("ord_"))}, {"orderId", s(nextOrderNumber())}, {"productId", 1},
                     {"orderStatus", "shipped"}, {"paymentStatus", "paid"},
                     {"createdAt", s(isoUtc(now.addDays(-5)))},
                     {"product", {{"name", "Velcarion Equity Trading Handbook"}, {"price", 999.0},
                                  {"discounted_price", 499.0}, {"img_url", ""},
                                  {"slug", "buy-velcarion-equity-trading-handbook-guide-book-online"},
                                  {"yearsExtended", 0}}},
                     {"address", {{"name", s(m_options.demoName)}, {"email", s(m_options.demoEmail)},
                                  {"mobile", s(m_options.demoMobile)}, {"address", "14 Market Road"},
                                  {"city", "Pune"}, {"state", "Maharashtra"}, {"pincode", "411001"}}},
                     {"shipment", {{"courierName", "DTDC"}, {"trackingNumber", "D70012345678"},
                                   {"estimatedDelivery", s(now.addDays(2).toString("dd MMM yyyy"))},
                                   {"status", "in_transit"}, {"currentLocation", "Pune hub"}}},
                     {"payment", {{"method", "upi"}, {"amount", 499.0}}},
                     {"accountId", s(accountId)}};
        addOrder(book);
        if (m_options.demoEnrolled) {
            Json course = {{"id", s(randomId("ord_"))}, {"orderId", s(nextOrderNumber())}, {"productId", 2},
                           {"orderStatus", "completed"}, {"paymentStatus", "paid"},
                           {"createdAt", s(isoUtc(now.addDays(-30)))},
                           {"product", {{"name", "Velcarion Masterclass - 2 Years Access"}, {"price", 1800.0},
                                        {"img_url", ""},
                                        {"slug", "buy-velcarion-program-the-full-equity-trading-video-series"},
                                        {"yearsExtended", m_options.demoAccessYears}}},
                           {"address", {{"name", s(m_options.demoName)}, {"email", s(m_options.demoEmail)}}},
                           {"payment", {{"method", "card"}, {"amount", 1800.0}}},
                           {"accountId", s(accountId)}};
            addOrder(course);
        }
    }
    // The command line decides the demo password, also over a restored state.
    setPassword(*account, m_options.demoPassword);
}

Json *PlatformState::accountByEmail(const QString &email)
{
    // The search ignores case and surrounding spaces; createAccount stores the email trimmed, so
    // both sides compare alike.
    const QString wanted = email.trimmed().toLower();
    for (auto &a : m_data["accounts"])
        if (textOf(a, "email").toLower() == wanted)
            return &a;
    return nullptr;
}

Json *PlatformState::accountById(const QString &id)
{
    for (auto &a : m_data["accounts"])
        if (textOf(a, "id") == id)
            return &a;
    return nullptr;
}

// The returned reference points into the accounts array and stays valid only until another account
// is appended.
Json &PlatformState::createAccount(const QString &email, const QString &name, const QString &provider)
{
    Json account = {{"id", s(randomId("usr_", 12))}, {"name", s(name)}, {"email", s(email.trimmed())},
                    {"image", nullptr}, {"mobile", nullptr}, {"provider", s(provider)},
                    {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))},
                    {"access", {{"expiresAt", nullptr}, {"totalYears", 0}}}};
    m_data["accounts"].push_back(account);
    return m_data["accounts"].back();
}

bool PlatformState::passwordMatches(const Json &account, const QString &password) const
{
    const QString salt = textOf(account, "passwordSalt");
    const QString hash = textOf(account, "passwordHash");
    // An account without a password, such as one created through Google sign-in, never matches.
    if (salt.isEmpty() || hash.isEmpty())
        return false;
    // The stored hash is the SHA-256 hex of the salt followed by the password, the same order
    // setPassword uses.
    const QByteArray given = sha256Hex((salt + password).toUtf8());
    // Both are 64 hex digits; compare every byte so the time does not tell where they differ.
    const QByteArray stored = hash.toLatin1();
    if (given.size() != stored.size())
        return false;
    int diff = 0;
    for (int i = 0; i < given.size(); ++i)
        diff |= given[i] ^ stored[i];
    return diff == 0;
}

void PlatformState::setPassword(Json &account, const QString &password)
{
    // An empty prefix makes the salt 16 letters and digits.
    const QString salt = randomId(QString(), 16);
    account["passwordSalt"] = s(salt);
    account["passwordHash"] = sha256Hex((salt + password).toUtf8()).toStdString();
}

Json PlatformState::userJson(const Json &account)
{
    // Only the public profile members go out; password, access and provider stay in the record.
    return {{"id", account.value("id", "")}, {"name", account.value("name", "")},
            {"email", account.value("email", "")}, {"image", account.value("image", Json())},
            {"mobile", account.value("mobile", Json())}};
}

QString PlatformState::openSession(const Json &account, const Json &device)
{
    const QString token = randomToken();
    Json session = {{"accountId", account["id"]},
                    {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))}};
    // Device members missing from the request are stored as null, so every session has the same
    // shape.
    for (const char *m : {"deviceFingerprint", "deviceName", "platform"})
        session[m] = device.is_object() && device.contains(m) ? device[m] : Json();
    // The session is keyed by the hash of the token, so the state file never holds a usable token;
    // the raw token goes only to the caller.
    m_data["sessions"][sha256Hex(token.toUtf8()).toStdString()] = session;
    save();
    return token;
}

Json *PlatformState::accountForToken(const QString &token)
{
    if (token.isEmpty())
        return nullptr;
    auto &sessions = m_data["sessions"];
    auto it = sessions.find(sha256Hex(token.toUtf8()).toStdString());
    if (it == sessions.end())
        return nullptr;
    // A session whose account has since disappeared gives null as well.
    return accountById(textOf(*it, "accountId"));
}

bool PlatformState::hasAccess(const Json &account) const
{
    const QDateTime expires = parseIso(accessOf(account).value("expiresAt", Json()));
    // An account without an expiry date, or one whose date has passed, has no access.
    return expires.isValid() && expires > QDateTime::currentDateTimeUtc();
}

Json PlatformState::entitlementsJson(const Json &account) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime expires = parseIso(accessOf(account).value("expiresAt", Json()));
    const int totalYears = accessOf(account).value("totalYears", 0);
    const bool active = hasAccess(account);
    // Remaining days are rounded up, so 90000 seconds left gives (90000 + 86399) / 86400 = 2 days.
    const qint64 days = active ? (now.secsTo(expires) + 86399) / 86400 : 0;
    // Inactive means no expiry was ever set; expired means a date exists but has passed.
    QString status = QStringLiteral("inactive");
    if (active)
        status = QStringLiteral("active");
    else if (expires.isValid())
        status = QStringLiteral("expired");
    return {{"success", true},
            {"hasCourseAccess", active},
            {"hasOfflineDrmAccess", active},
            {"watermarkText", account.value("email", "")},
            {"validity", {{"status", s(status)},
                          {"isLifetime", active && totalYears >= 30},
                          {"daysRemaining", days},
                          {"expiryDate", expires.isValid() ? s(expires.date().toString(Qt::ISODate)) : ""},
                          {"totalYears", totalYears}}}};
}

void PlatformState::grantYears(Json &account, int years)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Years add to a running access period, but an expired or missing date starts again from now,
    // so lapsed time is not credited back.
    QDateTime base = parseIso(account["access"]["expiresAt"]);
    if (!base.isValid() || base < now)
        base = now;
    account["access"]["expiresAt"] = s(isoUtc(base.addYears(years)));
    // totalYears counts every grant, including ones made after a lapse.
    account["access"]["totalYears"] = account["access"].value("totalYears", 0) + years;
}

Json PlatformState::notesFor(const QString &accountId, const QString &subject, const QString &videoId) const
{
    Json list = Json::array();
    const auto &notes = m_data["notes"];
    // Walking backwards gives the newest note first; accountId is dropped from each copy before it
    // is answered.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (textOf(*it, "accountId") == accountId && textOf(*it, "subject") == subject
            && textOf(*it, "videoId") == videoId)
            list.push_back(withoutMembers(*it, {"accountId"}));
    return list;
}

Json PlatformState::addNote(const QString &accountId, Json note)
{
    // Only the listed members of the request are kept; the id, creation time and owner are set
    // here, not by the client.
    Json stored = {{"id", s(randomId("note_", 12))}, {"subject", note["subject"]}, {"videoId", note["videoId"]},
                   {"videoTimestamp", note["videoTimestamp"]}, {"title", note["title"]},
                   {"content", note["content"]}, {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))},
                   {"accountId", s(accountId)}};
    m_data["notes"].push_back(stored);
    save();
    return withoutMembers(stored, {"accountId"});
}

Json PlatformState::questionsFor(const QString &subject) const
{
    Json list = Json::array();
    const auto &questions = m_data["questions"];
    for (auto it = questions.rbegin(); it != questions.rend(); ++it)
        if (textOf(*it, "subject") == subject)
            list.push_back(withoutMembers(*it, {"accountId"}));
    return list;
}

Json PlatformState::addQuestion(const Json &account, Json question)
{
    // The asker's name comes from the account, or "Student" when it has none, never from the
    // request.
    Json stored = {{"id", s(randomId("qa_", 10))}, {"subject", question["subject"]},
                   {"videoTitle", question["videoTitle"]}, {"videoTimestamp", question["videoTimestamp"]},
                   {"title", question["title"]}, {"description", question["description"]},
                   {"userName", account.value("name", "Student")},
                   {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))}, {"answers", Json::array()},
                   {"accountId", account["id"]}};
    m_data["questions"].push_back(stored);
    save();
    return withoutMembers(stored, {"accountId"});
}

void PlatformState::recordProgress(const QString &accountId, const QString &subject, const QString &videoId,
                                   double currentTime, double duration, const QString &deviceFingerprint)
{
    // One entry per account and lecture, keyed "<subject>_<videoId>" and replaced on each report;
    // it reaches the file with the next save.
    m_data["progress"][s(accountId)][s(subject + QLatin1Char('_') + videoId)] = {
        {"subject", s(subject)}, {"videoId", s(videoId)}, {"currentTime", currentTime}, {"duration", duration},
        {"deviceFingerprint", s(deviceFingerprint)}, {"updatedAt", s(isoUtc(QDateTime::currentDateTimeUtc()))}};
}

Json PlatformState::progressOf(const QString &accountId) const
{
    auto it = m_data["progress"].find(s(accountId));
    // An account that has reported nothing gets an empty object.
    return it == m_data["progress"].end() ? Json::object() : *it;
}

Json PlatformState::ordersFor(const QString &accountId) const
{
    Json list = Json::array();
    const auto &orders = m_data["orders"];
    for (auto it = orders.rbegin(); it != orders.rend(); ++it)
        if (textOf(*it, "accountId") == accountId)
            list.push_back(withoutMembers(*it, {"accountId"}));
    return list;
}

Json &PlatformState::addOrder(Json order)
{
    m_data["orders"].push_back(std::move(order));
    save();
    // The returned reference points into the orders array and stays valid only until the next
    // order is appended.
    return m_data["orders"].back();
}

QString PlatformState::nextOrderNumber()
{
    // Numbers are padded to four digits: with the counter at 6 this gives "VLC-<current
    // year>-0007".
    const int n = m_data["counters"].value("order", 0) + 1;
    m_data["counters"]["order"] = n;
    return QStringLiteral("VLC-%1-%2").arg(QDate::currentDate().year()).arg(n, 4, 10, QLatin1Char('0'));
}

Json &PlatformState::createGatewayOrder(const QString &accountId, qint64 amountPaise, const QString &currency,
                                        int productId)
{
    const QString id = randomId(QStringLiteral("order_"));
    // Amounts are in paise; the order starts as "created" and createPayment marks it "paid".
    auto &order = m_data["gatewayOrders"][s(id)];
    order = {{"id", s(id)}, {"entity", "order"}, {"amount", amountPaise}, {"currency", s(currency)},
             {"productId", productId}, {"status", "created"}, {"accountId", s(accountId)},
             {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))}};
    save();
    return order;
}

Json *PlatformState::gatewayOrder(const QString &id)
{
    auto &orders = m_data["gatewayOrders"];
    auto it = orders.find(s(id));
    return it == orders.end() ? nullptr : &*it;
}

Json PlatformState::createPayment(const QString &orderId, qint64 amountPaise, const QString &method,
                                  const QString &payerEmail, const QString &payerContact)
{
    // Empty texts are stored as null rather than as empty strings.
    auto textOrNull = [](const QString &text) { return text.isEmpty() ? Json() : Json(s(text)); };
    const QString id = randomId(QStringLiteral("pay_"));
    // Payments are stored as captured and unverified at once; nothing here waits for a capture
    // step.
    Json payment = {{"id", s(id)}, {"entity", "payment"}, {"amount", amountPaise}, {"status", "captured"},
                    {"method", s(method)}, {"orderId", textOrNull(orderId)},
                    {"email", textOrNull(payerEmail.trimmed())}, {"contact", textOrNull(payerContact.trimmed())},
                    {"verified", false}, {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))}};
    m_data["payments"][s(id)] = payment;
    // An order id that matches no gateway order still gives a payment, only no order is marked.
    if (Json *order = gatewayOrder(orderId))
        (*order)["status"] = "paid";
    save();
    return payment;
}

Json *PlatformState::payment(const QString &id)
{
    auto &payments = m_data["payments"];
    auto it = payments.find(s(id));
    return it == payments.end() ? nullptr : &*it;
}

Json *PlatformState::orderForPayment(const QString &paymentId)
{
    // An empty id never matches, even if an order's payment lacks the member.
    if (paymentId.isEmpty())
        return nullptr;
    for (auto &order : m_data["orders"]) {
        const Json payment = order.value("payment", Json::object());
        // The match is on the gateway payment id member inside each order's payment object.
        if (textOf(payment, "razorpay_payment_id") == paymentId)
            return &order;
    }
    return nullptr;
}

QString PlatformState::paymentSignature(const QString &orderId, const QString &paymentId) const
{
    const QByteArray key = QByteArray::fromStdString(m_data["secrets"].value("gatewayKeySecret", ""));
    // HMAC-SHA256 over "<orderId>|<paymentId>" with the gateway secret, as lowercase hex, so a
    // signature made for one pair fails for any other.
    return QString::fromLatin1(QMessageAuthenticationCode::hash((orderId + QLatin1Char('|') + paymentId).toUtf8(),
                                                                key, QCryptographicHash::Sha256)
                                   .toHex());
}

QString PlatformState::issueAuthorizationCode(const Json &grant)
{
    const QString code = randomToken();
    Json stored = grant;
    // A code is good for 600 seconds.
    stored["expiresAt"] = s(isoUtc(QDateTime::currentDateTimeUtc().addSecs(600)));
    // Codes are held only in memory, so they do not survive a restart.
    m_authorizationCodes[s(code)] = stored;
    return code;
}

std::optional<Json> PlatformState::redeemAuthorizationCode(const QString &code)
{
    auto it = m_authorizationCodes.find(s(code));
    if (it == m_authorizationCodes.end())
        return std::nullopt;
    Json grant = *it;
    // Erasing before the expiry check means an expired code is removed as well.
    m_authorizationCodes.erase(it); // a code is good for one exchange only
    if (parseIso(grant["expiresAt"]) < QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return grant;
}

Json PlatformState::issueGoogleTokens(const QString &email, const QString &name, const QString &clientId)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The subject depends only on the lowercased email, so the same address gets the same identity
    // across sign-ins and restarts.
    const QString sub = QString::fromLatin1(sha256Hex(("google-sub:" + email.toLower()).toUtf8()).left(21));
    const QString base = m_options.publicUrl.isEmpty() ? QStringLiteral("http://127.0.0.1") : m_options.publicUrl;
    Json header = {{"alg", "HS256"}, {"typ", "JWT"}, {"kid", "velcarion-emulator"}};
    Json payload = {{"iss", s(base + QStringLiteral("/google"))}, {"aud", s(clientId)}, {"sub", s(sub)},
                    {"email", s(email)}, {"email_verified", true}, {"name", s(name)},
                    {"iat", now.toSecsSinceEpoch()}, {"exp", now.addSecs(3600).toSecsSinceEpoch()}};
    // The ID token is base64url header, payload and HMAC-SHA256 signature joined by dots, signed
    // with the idTokenKey secret.
    const QByteArray signingInput = base64Url(QByteArray::fromStdString(header.dump())) + '.'
        + base64Url(QByteArray::fromStdString(payload.dump()));
    const QByteArray key = QByteArray::fromStdString(m_data["secrets"].value("idTokenKey", ""));
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256);
    const QString idToken = QString::fromLatin1(signingInput + '.' + base64Url(signature));

    const QString accessToken = QStringLiteral("ya29.") + randomToken();
    // Access tokens are stored under their hash, like sessions, with a one-hour expiry that
    // identityFromAccessToken checks.
    m_data["googleTokens"][sha256Hex(accessToken.toUtf8()).toStdString()] = {
        {"email", s(email)}, {"name", s(name)}, {"sub", s(sub)},
        {"expiresAt", s(isoUtc(now.addSecs(3600)))}};
    save();
    return {{"access_token", s(accessToken)}, {"expires_in", 3599}, {"scope", "openid email"},
            {"token_type", "Bearer"}, {"id_token", s(idToken)}};
}

std::optional<Json> PlatformState::identityFromIdToken(const QString &idToken) const
{
    const QList<QByteArray> parts = idToken.toLatin1().split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const QByteArray key = QByteArray::fromStdString(m_data["secrets"].value("idTokenKey", ""));
    // The signature is recomputed over the first two parts and must equal the third exactly.
    const QByteArray expected =
        base64Url(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], key, QCryptographicHash::Sha256));
    if (expected != parts[2])
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding
                                                                      | QByteArray::AbortOnBase64DecodingErrors);
    // Any base64 error in the payload rejects the token.
    if (!decoded)
        return std::nullopt;
    Json payload = Json::parse(decoded.decoded.toStdString(), nullptr, false);
    // A payload without a numeric exp, or one whose exp has passed, is refused.
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number()
        || payload["exp"].get<qint64>() < QDateTime::currentSecsSinceEpoch())
        return std::nullopt;
    return Json{{"email", payload.value("email", "")}, {"name", payload.value("name", "")},
                {"sub", payload.value("sub", "")}};
}

std::optional<Json> PlatformState::identityFromAccessToken(const QString &accessToken) const
{
    const auto &tokens = m_data["googleTokens"];
    auto it = tokens.find(sha256Hex(accessToken.toUtf8()).toStdString());
    // An unknown or expired token gives no identity.
    if (it == tokens.end() || parseIso((*it)["expiresAt"]) < QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return Json{{"email", (*it)["email"]}, {"name", (*it)["name"]}, {"sub", (*it)["sub"]}};
}

Json PlatformState::publicSnapshot() const
{
    // Secrets, token-hash maps and password members are removed from a copy; the stored document
    // is untouched.
    Json snapshot = m_data;
    snapshot.erase("secrets");
    snapshot.erase("sessions");
    snapshot.erase("googleTokens");
    for (auto &a : snapshot["accounts"]) {
        a.erase("passwordSalt");
        a.erase("passwordHash");
    }
    // Sessions are listed without their hash keys, so the snapshot shows who is signed in but
    // carries nothing that matches a token.
    Json sessions = Json::array();
    for (const auto &[hash, session] : m_data["sessions"].items())
        sessions.push_back(session);
    snapshot["sessions"] = sessions;
    return snapshot;
}

} // namespace velcarion::emulator
