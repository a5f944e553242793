#pragma once
// Everything the stand-in platform remembers: accounts, sessions, notes, questions, watch progress,
// orders, gateway orders and payments, Google stand-in tokens. Kept as JSON so that it can be saved
// to and restored from a state file as it is.

#include "emulator_options.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace velcarion::emulator {

using Json = nlohmann::ordered_json;

inline std::string s(const QString &text) { return text.toStdString(); }
inline QString q(const std::string &text) { return QString::fromStdString(text); }
// A member as text, or an empty text when it is absent or not a text.
QString textOf(const Json &object, const char *member);
QString isoUtc(const QDateTime &time);

// The course plans of the in-app checkout: years by price in rupees; 0 when no plan has that price.
int yearsForPrice(double rupees);

class PlatformState {
public:
    explicit PlatformState(const EmulatorOptions &options);

    // Reads the state file when one is set and exists; otherwise seeds a fresh state. Either way
    // the demo account matches the options afterwards. Throws std::runtime_error on an unreadable file.
    void loadOrSeed();
    // Writes the state file (atomically) when one is set.
    void save() const;

    // Accounts
    Json *accountByEmail(const QString &email);
    Json *accountById(const QString &id);
    Json &createAccount(const QString &email, const QString &name, const QString &provider);
    bool passwordMatches(const Json &account, const QString &password) const;
    void setPassword(Json &account, const QString &password);
    // The user object of the sign-in answers.
    static Json userJson(const Json &account);

    // Sessions: the token is handed out once; only its SHA-256 is kept.
    QString openSession(const Json &account, const Json &device);
    Json *accountForToken(const QString &token);

    // Entitlements
    Json entitlementsJson(const Json &account) const;
    bool hasAccess(const Json &account) const;
    void grantYears(Json &account, int years);

    // Notes (of one student), questions (of a module, shared by every student), progress, orders
    Json notesFor(const QString &accountId, const QString &subject, const QString &videoId) const;
    Json addNote(const QString &accountId, Json note);
    Json questionsFor(const QString &subject) const;
    Json addQuestion(const Json &account, Json question);
    void recordProgress(const QString &accountId, const QString &subject, const QString &videoId,
                        double currentTime, double duration, const QString &deviceFingerprint);
    Json progressOf(const QString &accountId) const;
    Json ordersFor(const QString &accountId) const;
    Json &addOrder(Json order);
    QString nextOrderNumber();

    // Payment gateway
    Json &createGatewayOrder(const QString &accountId, qint64 amountPaise, const QString &currency, int productId);
    Json *gatewayOrder(const QString &id);
    // A captured payment, with its signature when it belongs to a gateway order. The gateway keeps
    // what the checkout sent of the payer (e-mail, phone); an empty one is kept as null.
    Json createPayment(const QString &orderId, qint64 amountPaise, const QString &method,
                       const QString &payerEmail = {}, const QString &payerContact = {});
    Json *payment(const QString &id);
    // The platform order a payment was verified for; null when there is none.
    Json *orderForPayment(const QString &paymentId);
    QString paymentSignature(const QString &orderId, const QString &paymentId) const;

    // Google stand-in
    QString issueAuthorizationCode(const Json &grant);
    std::optional<Json> redeemAuthorizationCode(const QString &code);
    Json issueGoogleTokens(const QString &email, const QString &name, const QString &clientId);
    // The identity behind an identity token (signature, audience-free, expiry checked) or an access token.
    std::optional<Json> identityFromIdToken(const QString &idToken) const;
    std::optional<Json> identityFromAccessToken(const QString &accessToken) const;

    // The whole state without secrets (password hashes, token hashes, keys), for inspection.
    Json publicSnapshot() const;

    const EmulatorOptions &options() const { return m_options; }
    static QString randomId(const QString &prefix, int length = 14);
    static QString randomToken();

private:
    void seed();
    void applyDemoAccount();
    static QByteArray sha256Hex(const QByteArray &data);

    EmulatorOptions m_options;
    Json m_data;
    Json m_authorizationCodes = Json::object(); // short-lived, never saved
};

} // namespace velcarion::emulator
