// The platform's JSON interface: sign-in, entitlements, curriculum, watch progress, notes, questions,
// orders, payment verification and gateway-order creation.

#include "emulator_replies.h"
#include "platform_emulator.h"

#include <QDebug>

#include <cmath>

namespace velcarion::emulator {

namespace {

// Serves the emulated platform's JSON interface under /api/: handleApi matches the path, answers
// the two sign-in routes without a session, sends unknown paths a 404, authenticates the rest and
// hands each to an api* method that parses the body, checks it, reads or changes the shared state
// behind m_state and answers through replyJson or replyError. The payment path runs in two calls:
// apiCreateGatewayOrder records an order in paise, and apiVerifyPayment later accepts either a
// signed payment for such an order or a captured stand-by payment. It then checks the amount and
// plan years, marks the payment verified, grants the years and stores a completed order. A
// repeated verification returns the stored order and grants nothing more.
const char kCourseSlug[] = "buy-velcarion-program-the-full-equity-trading-video-series";
// What the application sends for a payment made in a checkout that had no gateway order.
const char kStandByOrderPrefix[] = "order_inapp_";
// A verification takes the stand-by path only when it carries exactly this signature together with
// an order id that starts with the prefix above; then the payment record, not a computed
// signature, decides.
const char kStandBySignature[] = "sig_verified";

// A lecture id may come as text or as a number.
QString idText(const Json &value)
{
    // nlohmann keeps 3.0 as a float, so only whole-number JSON like 3 takes the integer branch,
    // giving "3".
    if (value.is_string())
        return q(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    // Any other type, such as null, a float or a boolean, gives empty text.
    return {};
}

// True when the member is missing, null or a string, so a body like {"title": 5} is rejected while
// {"title": null} passes and reads as empty text.
bool isTextOrAbsent(const Json &object, const char *member)
{
    return !object.contains(member) || object[member].is_null() || object[member].is_string();
}

// Every byte pair is XORed and OR-ed into diff, with no early exit on the first difference, so the
// time depends only on the length. Example: "ab" against "ac" gives diff = 0 | ('b' ^ 'c') = 1, so
// false. Arrays of different lengths return false at once.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    int diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

// Only an integer productId is taken; a missing one or one sent as text, such as "3", falls back
// to 2.
int productIdOf(const Json &body)
{
    return body.contains("productId") && body["productId"].is_number_integer() ? body["productId"].get<int>() : 2;
}

// Copies only the string-valued device members; the others are dropped, and a body with none gives
// an empty object.
Json deviceOf(const Json &body)
{
    Json device = Json::object();
    for (const char *m : {"deviceFingerprint", "deviceName", "platform"})
        if (body.contains(m) && body[m].is_string())
            device[m] = body[m];
    return device;
}

} // namespace

// Returns false only for paths outside /api/; every /api/ path returns true, including unknown
// ones, wrong methods and failed sign-ins.
bool PlatformEmulator::handleApi(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QString &path = request.path;
    if (!path.startsWith(QLatin1String("/api/")))
        return false;
    const QByteArray &method = request.method;

    // On a wrong method this answers 405 with an Allow header naming the one accepted method and
    // returns false, so each route just skips its handler.
    auto only = [&](const char *allowed) {
        if (method == allowed)
            return true;
        responder.respond(405, HttpHeaders{{"Allow", allowed}, {"Content-Type", "application/json"}},
                          R"({"success":false,"error":"Method not allowed"})");
        return false;
    };

    // The sign-in routes come before the known list and before authenticate, since the client has
    // no session token yet.
    if (path == QLatin1String("/api/v1/app/auth/email")) {
        if (only("POST"))
            apiLoginEmail(request, responder);
        return true;
    }
    if (path == QLatin1String("/api/v1/app/auth/google")) {
        if (only("POST"))
            apiLoginGoogle(request, responder);
        return true;
    }

    static const QStringList known = {
        QStringLiteral("/api/v1/app/entitlements"), QStringLiteral("/api/v1/app/drm/curriculum"),
        QStringLiteral("/api/v1/app/drm/sync-status"), QStringLiteral("/api/v1/app/notes"),
        QStringLiteral("/api/v1/app/qa"), QStringLiteral("/api/v1/app/orders"),
        QStringLiteral("/api/v1/app/orders/verify"), QStringLiteral("/api/orders/create-razorpay-order")};
    // An unknown path gets 404 before any authentication, so a request without a session to a
    // wrong path sees 404.
    if (!known.contains(path)) {
        replyError(responder, 404, QStringLiteral("Not found"));
        return true;
    }
    // A null account ends the request here, with no further answer from this method.
    Json *account = authenticate(request, responder);
    if (!account)
        return true;

    if (path == QLatin1String("/api/v1/app/entitlements")) {
        if (only("GET"))
            replyJson(responder, 200, m_state->entitlementsJson(*account));
    } else if (path == QLatin1String("/api/v1/app/drm/curriculum")) {
        if (only("GET"))
            apiCurriculum(responder);
    } else if (path == QLatin1String("/api/v1/app/drm/sync-status")) {
        if (only("POST"))
            apiSyncStatus(*account, request, responder);
    } else if (path == QLatin1String("/api/v1/app/notes")) {
        // Notes and questions accept both GET and POST, so those handlers check the method
        // themselves instead of through only().
        apiNotes(*account, request, responder);
    } else if (path == QLatin1String("/api/v1/app/qa")) {
        apiQa(*account, request, responder);
    } else if (path == QLatin1String("/api/v1/app/orders")) {
        if (only("GET"))
            replyJson(responder, 200,
                      Json{{"success", true}, {"orders", m_state->ordersFor(textOf(*account, "id"))}});
    } else if (path == QLatin1String("/api/v1/app/orders/verify")) {
        if (only("POST"))
            apiVerifyPayment(*account, request, responder);
    } else if (path == QLatin1String("/api/orders/create-razorpay-order")) {
        if (only("POST"))
            apiCreateGatewayOrder(*account, request, responder);
    }
    return true;
}

void PlatformEmulator::apiLoginEmail(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const Json body = parseJsonObject(request.body);
    if (body.is_discarded()) {
        replyError(responder, 400, QStringLiteral("The request body must be a JSON object"));
        return;
    }
    // The email is trimmed but the password is not, so spaces around a password are part of it.
    const QString email = textOf(body, "email").trimmed();
    const QString password = textOf(body, "password");
    if (email.isEmpty() || password.isEmpty()) {
        replyError(responder, 400, QStringLiteral("Email and password are required"));
        return;
    }
    Json *account = m_state->accountByEmail(email);
    if (!account || !m_state->passwordMatches(*account, password)) {
        replyJson(responder, 401, Json{{"success", false}, {"message", "Invalid email or password"}});
        return;
    }
    // The session carries whatever device fields the body sent, as picked out by deviceOf.
    const QString token = m_state->openSession(*account, deviceOf(body));
    replyJson(responder, 200,
              Json{{"success", true}, {"message", "Login successful"}, {"token", s(token)},
                   {"user", PlatformState::userJson(*account)}});
}

void PlatformEmulator::apiLoginGoogle(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const Json body = parseJsonObject(request.body);
    if (body.is_discarded()) {
        replyError(responder, 400, QStringLiteral("The request body must be a JSON object"));
        return;
    }
    // The identity token is preferred; the access token serves when the identity token is missing.
    std::optional<Json> identity;
    if (const QString idToken = textOf(body, "idToken"); !idToken.isEmpty())
        identity = m_state->identityFromIdToken(idToken);
    if (!identity)
        if (const QString accessToken = textOf(body, "accessToken"); !accessToken.isEmpty())
            identity = m_state->identityFromAccessToken(accessToken);
    // Reached when neither token was sent or neither could be verified.
    if (!identity) {
        replyError(responder, 401, QStringLiteral("Google token could not be verified"));
        return;
    }
    const QString email = textOf(*identity, "email");
    Json *account = m_state->accountByEmail(email);
    // Taken before the account is created, so the reply tells the client whether this sign-in made
    // the account.
    const bool isNewUser = account == nullptr;
    if (!account) {
        QString name = textOf(*identity, "name");
        if (name.isEmpty())
            name = email.section(QLatin1Char('@'), 0, 0);
        account = &m_state->createAccount(email, name, QStringLiteral("google"));
    }
    const QString token = m_state->openSession(*account, deviceOf(body));
    replyJson(responder, 200,
              Json{{"success", true}, {"message", "Login successful"}, {"token", s(token)},
                   {"user", PlatformState::userJson(*account)}, {"isNewUser", isNewUser}});
}

void PlatformEmulator::apiCurriculum(HttpServerResponder &responder)
{
    Json modules = Json::array();
    // Each lecture's downloadUrl joins module key and lecture id, so module "m1" and lecture "7"
    // give /api/v1/app/drm/download/m1/7; streamUrl is always empty.
    for (const auto &module : m_course.modules()) {
        Json videos = Json::array();
        for (const auto &lecture : module.lectures)
            videos.push_back({{"id", s(lecture.id)}, {"title", s(lecture.title)}, {"filename", s(lecture.fileName())},
                              {"durationSeconds", lecture.durationSeconds},
                              {"downloadUrl", s(QStringLiteral("/api/v1/app/drm/download/%1/%2")
                                                    .arg(module.key, lecture.id))},
                              {"streamUrl", ""}});
        modules.push_back({{"key", s(module.key)}, {"title", s(module.title)},
                           {"totalVideos", int(module.lectures.size())}, {"videos", videos}});
    }
    replyJson(responder, 200,
              Json{{"success", true}, {"totalModules", int(m_course.modules().size())},
                   {"totalVideos", m_course.lectureCount()}, {"modules", modules}});
}

void PlatformEmulator::apiSyncStatus(const Json &account, const HttpServerRequest &request,
                                     HttpServerResponder &responder)
{
    const Json body = parseJsonObject(request.body);
    // The body must be an object whose syncedWatchProgress is an array; an empty array passes and
    // reports synced 0.
    if (body.is_discarded() || !body.contains("syncedWatchProgress") || !body["syncedWatchProgress"].is_array()) {
        replyError(responder, 400, QStringLiteral("syncedWatchProgress must be a list"));
        return;
    }
    const QString fingerprint = textOf(body, "deviceFingerprint");
    int synced = 0;
    for (const auto &entry : body["syncedWatchProgress"]) {
        // One entry without a numeric currentTime ends the whole request with 400, and save is
        // then not reached.
        if (!entry.is_object() || !entry.contains("currentTime") || !entry["currentTime"].is_number()) {
            replyError(responder, 400, QStringLiteral("Each progress entry needs subject, videoId and currentTime"));
            return;
        }
        const QString subject = textOf(entry, "subject");
        const QString videoId = idText(entry.value("videoId", Json()));
        if (!m_course.lecture(subject, videoId))
            continue; // progress of a lecture the course does not have is dropped
        // A missing or non-numeric duration is recorded as 0.0.
        const double duration = entry.contains("duration") && entry["duration"].is_number()
            ? entry["duration"].get<double>() : 0.0;
        m_state->recordProgress(textOf(account, "id"), subject, videoId, entry["currentTime"].get<double>(),
                                duration, fingerprint);
        // Counts only entries that were kept, so three entries with one unknown lecture give
        // synced 2.
        ++synced;
    }
    // The state is saved once, after every entry has been recorded.
    m_state->save();
    replyJson(responder, 200, Json{{"success", true}, {"synced", synced}});
}

void PlatformEmulator::apiNotes(const Json &account, const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QString accountId = textOf(account, "id");
    // A GET needs both query values; either one empty gives 400.
    if (request.method == "GET") {
        const QString subject = request.queryValue(QStringLiteral("subject"));
        const QString videoId = request.queryValue(QStringLiteral("videoId"));
        if (subject.isEmpty() || videoId.isEmpty()) {
            replyError(responder, 400, QStringLiteral("subject and videoId are required"));
            return;
        }
        replyJson(responder, 200, Json{{"success", true}, {"notes", m_state->notesFor(accountId, subject, videoId)}});
        return;
    }
    if (request.method != "POST") {
        replyError(responder, 405, QStringLiteral("Method not allowed"));
        return;
    }
    Json body = parseJsonObject(request.body);
    // Fields of the wrong type are rejected here; videoId is not type-checked, since idText turns
    // any unusable value into empty text and the lecture lookup below decides.
    if (body.is_discarded() || !isTextOrAbsent(body, "title") || !isTextOrAbsent(body, "content")
        || !isTextOrAbsent(body, "subject")
        || (body.contains("videoTimestamp") && !body["videoTimestamp"].is_number())) {
        replyError(responder, 400, QStringLiteral("A note needs subject, videoId, videoTimestamp, title and content"));
        return;
    }
    const QString subject = textOf(body, "subject");
    const QString videoId = idText(body.value("videoId", Json()));
    if (!m_course.lecture(subject, videoId)) {
        replyError(responder, 404, QStringLiteral("Lecture not found"));
        return;
    }
    // Only a note whose title and content are both blank after trimming is refused; either one is
    // enough.
    if (textOf(body, "title").trimmed().isEmpty() && textOf(body, "content").trimmed().isEmpty()) {
        replyError(responder, 400, QStringLiteral("A note needs a title or content"));
        return;
    }
    // The stored note keeps the id as text from idText, and a missing videoTimestamp becomes 0.0.
    Json note = {{"subject", s(subject)}, {"videoId", s(videoId)},
                 {"videoTimestamp", body.value("videoTimestamp", 0.0)},
                 {"title", s(textOf(body, "title"))}, {"content", s(textOf(body, "content"))}};
    replyJson(responder, 201, Json{{"success", true}, {"note", m_state->addNote(accountId, note)}});
}

// Questions are listed per module subject and not per account; only the POST path uses the
// account, passing all of it to addQuestion.
void PlatformEmulator::apiQa(const Json &account, const HttpServerRequest &request, HttpServerResponder &responder)
{
    if (request.method == "GET") {
        const QString subject = request.queryValue(QStringLiteral("subject"));
        if (subject.isEmpty()) {
            replyError(responder, 400, QStringLiteral("subject is required"));
            return;
        }
        replyJson(responder, 200, Json{{"success", true}, {"questions", m_state->questionsFor(subject)}});
        return;
    }
    if (request.method != "POST") {
        replyError(responder, 405, QStringLiteral("Method not allowed"));
        return;
    }
    Json body = parseJsonObject(request.body);
    if (body.is_discarded() || !isTextOrAbsent(body, "title") || !isTextOrAbsent(body, "description")
        || !isTextOrAbsent(body, "subject") || !isTextOrAbsent(body, "videoTitle")
        || (body.contains("videoTimestamp") && !body["videoTimestamp"].is_number())) {
        replyError(responder, 400,
                   QStringLiteral("A question needs subject, videoTitle, videoTimestamp, title and description"));
        return;
    }
    const QString subject = textOf(body, "subject");
    // A question is checked against the module only, since the body names a videoTitle rather than
    // a video id.
    if (!m_course.module(subject)) {
        replyError(responder, 404, QStringLiteral("Module not found"));
        return;
    }
    if (textOf(body, "title").trimmed().isEmpty() && textOf(body, "description").trimmed().isEmpty()) {
        replyError(responder, 400, QStringLiteral("A question needs a title or a description"));
        return;
    }
    Json question = {{"subject", s(subject)}, {"videoTitle", s(textOf(body, "videoTitle"))},
                     {"videoTimestamp", body.value("videoTimestamp", 0.0)}, {"title", s(textOf(body, "title"))},
                     {"description", s(textOf(body, "description"))}};
    replyJson(responder, 201, Json{{"success", true}, {"question", m_state->addQuestion(account, question)}});
}

void PlatformEmulator::apiCreateGatewayOrder(const Json &account, const HttpServerRequest &request,
                                             HttpServerResponder &responder)
{
    const Json body = parseJsonObject(request.body);
    // The amount is in rupees and must be a JSON number.
    if (body.is_discarded() || !body.contains("amount") || !body["amount"].is_number()) {
        replyError(responder, 400, QStringLiteral("amount (rupees) is required"));
        return;
    }
    const double rupees = body["amount"].get<double>();
    const QString currency = body.contains("currency") ? textOf(body, "currency") : QStringLiteral("INR");
    // A missing currency means INR; zero, negative amounts and amounts above 1e7 rupees are
    // refused.
    if (!(rupees > 0) || rupees > 1e7 || currency != QLatin1String("INR")) {
        replyError(responder, 400, QStringLiteral("Only positive INR amounts can be charged"));
        return;
    }
    const int productId = productIdOf(body);
    // Rupees become whole paise by rounding, so 1499.5 gives 149950.
    const qint64 paise = std::llround(rupees * 100.0);
    const Json &order = m_state->createGatewayOrder(textOf(account, "id"), paise, currency, productId);
    // The reply gives the amount in paise, the stored order's id and the gateway key id from the
    // emulator's options.
    replyJson(responder, 200,
              Json{{"success", true}, {"orderId", order["id"]}, {"amount", paise}, {"currency", s(currency)},
                   {"keyId", s(m_options.gatewayKeyId)}});
}

void PlatformEmulator::apiVerifyPayment(Json &account, const HttpServerRequest &request,
                                        HttpServerResponder &responder)
{
    const Json body = parseJsonObject(request.body);
    if (body.is_discarded()) {
        replyError(responder, 400, QStringLiteral("The request body must be a JSON object"));
        return;
    }
    // The answer for a verified payment: its order (without the account) and the access it gives.
    const auto replyVerified = [&](Json order, const char *message) {
        order.erase("accountId");
        replyJson(responder, 200,
                  Json{{"success", true}, {"message", message}, {"orderId", order["orderId"]}, {"order", order},
                       {"validity", m_state->entitlementsJson(account)["validity"]}});
    };
    const QString orderId = textOf(body, "razorpay_order_id");
    const QString paymentId = textOf(body, "razorpay_payment_id");
    const QString signature = textOf(body, "razorpay_signature");
    if (orderId.isEmpty() || paymentId.isEmpty() || signature.isEmpty()) {
        replyError(responder, 400, QStringLiteral("razorpay_order_id, razorpay_payment_id and razorpay_signature "
                                                  "are required"));
        return;
    }
    // The payment record is looked up once here because both paths below need it.
    Json *payment = m_state->payment(paymentId);
    Json *gatewayOrder = nullptr;
    // Both conditions must hold; an order id with the prefix but a different signature goes the
    // gateway path and is judged like any other order.
    const bool standBy = orderId.startsWith(QLatin1String(kStandByOrderPrefix))
        && signature == QLatin1String(kStandBySignature);
    if (standBy) {
        // The checkout was opened without a gateway order: the gateway's own record of the payment
        // decides. It counts when it was captured without an order, in a checkout of this student.
        if (!payment || textOf(*payment, "status") != QLatin1String("captured")
            || !textOf(*payment, "orderId").isEmpty()) {
            replyError(responder, 400, QStringLiteral("No payment without an order has that id"));
            return;
        }
        const QString payer = textOf(*payment, "email").trimmed();
        if (payer.isEmpty() || payer.compare(textOf(account, "email").trimmed(), Qt::CaseInsensitive) != 0) {
            replyError(responder, 400, QStringLiteral("The payment was not made by this account"));
            return;
        }
    } else {
        // A payment counts only when the gateway made it for an order of this student and signed it.
        gatewayOrder = m_state->gatewayOrder(orderId);
        // Fails on any of: no such order, an order of another account, no payment record, a
        // payment made for another order, or a signature that differs from the one the state
        // computes for this order and payment.
        if (!gatewayOrder || textOf(*gatewayOrder, "accountId") != textOf(account, "id") || !payment
            || textOf(*payment, "orderId") != orderId
            || !constantTimeEquals(m_state->paymentSignature(orderId, paymentId).toLatin1(), signature.toLatin1())) {
            replyError(responder, 400, QStringLiteral("Payment signature verification failed"));
            return;
        }
    }
    // The amount paid comes from the gateway order when there is one, else from the payment
    // record, and is 0 when absent. The body's rupees must round to the same paise: 1499.00 gives
    // 149900.
    const qint64 paidPaise = (gatewayOrder ? *gatewayOrder : *payment).value("amount", qint64(0));
    if (!body.contains("amount") || !body["amount"].is_number()
        || std::llround(body["amount"].get<double>() * 100.0) != paidPaise) {
        replyError(responder, 400, QStringLiteral("The amount does not match the payment"));
        return;
    }
    // yearsForPrice works on rupees; 0 means no plan has that price. The client must also state
    // the same whole number of years.
    const int years = yearsForPrice(double(paidPaise) / 100.0);
    if (years == 0 || !body.contains("yearsExtended") || !body["yearsExtended"].is_number_integer()
        || body["yearsExtended"].get<int>() != years) {
        replyError(responder, 400, QStringLiteral("The validity years do not match the plan that was paid for"));
        return;
    }
    // payment is non-null here, since both paths above return when it is missing.
    if (payment->value("verified", false)) {
        // A verification sent again (the first answer may have been lost) gets the order made then
        // and grants nothing more; the payment stays another student's.
        Json *earlier = m_state->orderForPayment(paymentId);
        // A payment verified earlier is only handed back to the account that owns its stored
        // order; any other account gets 409.
        if (!earlier || textOf(*earlier, "accountId") != textOf(account, "id")) {
            replyError(responder, 409, QStringLiteral("This payment has already been verified"));
            return;
        }
        replyVerified(*earlier, "Payment already verified");
        return;
    }

    (*payment)["verified"] = true;
    // Only the gateway path has an order to mark; a stand-by payment changes only its payment
    // record.
    if (gatewayOrder)
        (*gatewayOrder)["status"] = "verified";
    // The years are granted only after the payment is marked verified, so a later repeat takes the
    // branch above and grants nothing.
    m_state->grantYears(account, years);

    Json address = Json::object();
    // A customerDetails that is not an object is ignored; only string name, email and mobile
    // members are copied.
    const Json details = body.value("customerDetails", Json::object());
    if (details.is_object())
        for (const char *m : {"name", "email", "mobile"})
            if (details.contains(m) && details[m].is_string())
                address[m] = details[m];
    const QString productName = textOf(body, "productName");
    // The product comes from the gateway order, defaulting to 2, or on the stand-by path from the
    // body through productIdOf.
    Json order = {{"id", s(PlatformState::randomId(QStringLiteral("ord_")))},
                  {"orderId", s(m_state->nextOrderNumber())},
                  {"productId", gatewayOrder ? gatewayOrder->value("productId", 2) : productIdOf(body)},
                  {"orderStatus", "completed"},
                  {"paymentStatus", "paid"},
                  {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))},
                  {"product", {{"name", s(productName.isEmpty() ? QStringLiteral("Velcarion Masterclass") : productName)},
                               {"price", double(paidPaise) / 100.0}, {"img_url", ""}, {"slug", kCourseSlug},
                               {"yearsExtended", years}}},
                  {"address", address},
                  {"payment", {{"razorpay_order_id", s(orderId)}, {"razorpay_payment_id", s(paymentId)},
                               {"method", payment->value("method", "card")}, {"amount", double(paidPaise) / 100.0}}},
                  {"accountId", account["id"]}};
    // The reply is built from what addOrder returns, and replyVerified removes its accountId
    // before sending.
    const Json stored = m_state->addOrder(order);
    qDebug() << "[PlatformEmulator] Payment verified; access extended by" << years << "year(s)";
    replyVerified(stored, "Payment verified and access extended");
}

} // namespace velcarion::emulator
