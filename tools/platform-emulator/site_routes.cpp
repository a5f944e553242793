// The maker's site: the version file, the support and account-deletion pages, the web checkout per
// product, a downloads page, and the emulator's own index and state pages.

#include "emulator_replies.h"
#include "platform_emulator.h"

#include <QDebug>
#include <QRegularExpression>

namespace velcarion::emulator {

namespace {

// One product of the web checkout. Its slug is the last part of the /checkout/ address that sells
// it, and its price is in rupees. The price is shown on the page and written into both the product
// and the payment of the order it creates.
struct WebProduct {
    const char *slug;
    const char *name;
    double price;
    int courseYears;  // access granted by buying it
    bool ships;       // a printed book goes to an address
};

// The POST branch of siteCheckout reads these entries. A courseYears above 0 makes a paid checkout
// call grantYears. ships adds the address fields to the form and the order, and leaves the order
// "processing" rather than "completed". The bundle has both, so it extends access and also ships.
const WebProduct kProducts[] = {
    {"buy-velcarion-equity-trading-handbook-guide-book-online", "Velcarion Equity Trading Handbook (printed book)",
     499.0, 0, true},
    {"buy-velcarion-program-the-full-equity-trading-video-series", "Velcarion Masterclass - 2-Year Access", 2999.0, 2,
     false},
    {"buy-velcarion-handbook-and-program-bundle-all-access", "Velcarion Masterclass + Handbook Bundle", 3499.0, 2,
     true},
};

// Compares the slug exactly and case-sensitively with each entry in turn. It returns a pointer
// into the static table, so the pointer stays valid. An unknown slug gives null, which
// siteCheckout answers with a 404 page.
const WebProduct *productBySlug(const QString &slug)
{
    for (const auto &p : kProducts)
        if (slug == QLatin1String(p.slug))
            return &p;
    return nullptr;
}

// Prints the amount with no decimals, so 499.0 becomes "₹499" and any fraction is rounded away.
QString money(double rupees) { return QStringLiteral("\u20B9") + QString::number(rupees, 'f', 0); }

} // namespace

// Wraps a page body in the shared dark page shell. Only the title is escaped here. bodyHtml goes
// in as it is, so every caller escapes user text with html() before building the body.
void PlatformEmulator::sitePage(HttpServerResponder &responder, int status, const QString &title,
                                const QString &bodyHtml)
{
    // Both values are filled in by a single multi-argument arg() call. A "%1" or "%2" that appears
    // inside the title or the body is therefore not replaced a second time.
    replyHtml(responder, status,
              QStringLiteral(
                  "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width\"><title>%1</title><style>"
                  "body{font-family:Inter,sans-serif;background:#0D1117;color:#fff;margin:0}"
                  "main{max-width:640px;margin:40px auto;background:#161B22;border:1px solid #30363D;"
                  "border-radius:10px;padding:24px 28px}a{color:#00C853}h1,h2{margin-top:0}"
                  "input,textarea{background:#0D1117;color:#fff;border:1px solid #30363D;border-radius:6px;padding:8px;"
                  "margin:4px 0 10px}button{background:#00C853;color:#fff;border:0;border-radius:6px;padding:10px 16px;"
                  "font-size:15px;cursor:pointer}button.secondary{background:#30363D}button.danger{background:#D1242F}"
                  ".small{font-size:13px;color:rgba(255,255,255,.7)}.bad{color:#FF5252}.good{color:#00C853}"
                  "footer{font-size:12px;color:rgba(255,255,255,.5);margin-top:24px}"
                  "</style></head><body><main>%2<footer>Velcarion local platform stand-in</footer></main></body></html>")
                  .arg(html(title), bodyHtml));
}

// Tries each known path and method in turn. It returns true once it has answered, and false so the
// caller can try other routes. The version file has to be matched before the general /downloads
// prefix; otherwise it would get the HTML downloads page.
bool PlatformEmulator::handleSite(const HttpServerRequest &request, HttpServerResponder &responder)
{
    const QString &path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";

    if (path == QLatin1String("/downloads/version.json") && get) {
        // The installer base is the public address plus the version. For version 1.4.0 the links
        // end in "-v1.4.0.dmg" and "-v1.4.0.tar.gz".
        const QString installer = publicUrl() + QStringLiteral("/downloads/velcarion-v") + m_options.latestVersion;
        Json version = {{"version", s(m_options.latestVersion)}, {"build", m_options.latestBuild}};
        // An empty changelog leaves the member out altogether instead of sending an empty text.
        if (!m_options.changelog.isEmpty())
            version["changelog"] = s(m_options.changelog);
        version["platforms"] = {{"macos", {{"url", s(installer + QStringLiteral(".dmg"))}}},
                                {"linux", {{"url", s(installer + QStringLiteral(".tar.gz"))}}}};
        replyJson(responder, 200, version);
        return true;
    }
    // Catches every /downloads path other than the version file. The installer links published
    // above land here and get a 404, because no files are kept. Plain /downloads and other paths
    // get 200.
    if ((path == QLatin1String("/downloads") || path.startsWith(QLatin1String("/downloads/"))) && get) {
        const bool installer = path.startsWith(QLatin1String("/downloads/velcarion-v"));
        sitePage(responder, installer ? 404 : 200, QStringLiteral("Downloads"),
                 QStringLiteral("<h1>Downloads</h1><p>The newest version is <b>v%1</b> (build %2).</p>"
                                "<p class=\"small\">This local stand-in publishes the version file only; it "
                                "keeps no installers.</p>")
                     .arg(html(m_options.latestVersion))
                     .arg(m_options.latestBuild));
        return true;
    }
    if (path == QLatin1String("/support") && get) {
        sitePage(responder, 200, QStringLiteral("Help & Student Support"),
                 QStringLiteral("<h1>Help &amp; Student Support</h1>"
                                "<p>Write to <a href=\"mailto:support@velcarion.test\">support@velcarion.test</a> "
                                "with your registered e-mail address; we answer within one working day.</p>"
                                "<h2>Common questions</h2><ul>"
                                "<li><b>My access does not show.</b> Open Home and press \"Refresh Access Status\".</li>"
                                "<li><b>A download stopped.</b> Open Downloads and resume it; it continues where it "
                                "stopped.</li>"
                                "<li><b>Where is my book?</b> Account &rarr; My Orders shows the courier and the "
                                "tracking number.</li></ul>"));
        return true;
    }
    if (path == QLatin1String("/delete-my-account") && (get || post)) {
        if (post) {
            // The form body is decoded, and the e-mail is trimmed so that stray spaces around it
            // do not miss the account.
            const FormFields form = parseForm(request.body);
            const QString email = form.value(QStringLiteral("email")).trimmed();
            // An address with no account answers 404. A known one is only logged and confirmed,
            // and the state is left untouched.
            if (!m_state->accountByEmail(email)) {
                sitePage(responder, 404, QStringLiteral("Delete account"),
                         QStringLiteral("<h1>Delete account</h1><p class=\"bad\">No account uses %1.</p>"
                                        "<p><a href=\"/delete-my-account\">Back</a></p>").arg(html(email)));
                return true;
            }
            // The log line leaves out the address that was entered.
            qDebug() << "[PlatformEmulator] Account deletion requested";
            sitePage(responder, 200, QStringLiteral("Delete account"),
                     QStringLiteral("<h1>Request received</h1><p class=\"good\">We have recorded the deletion request "
                                    "for %1 and will confirm it by e-mail. (The stand-in deletes nothing.)</p>")
                         .arg(html(email)));
            return true;
        }
        sitePage(responder, 200, QStringLiteral("Delete account"),
                 QStringLiteral("<h1>Delete your account and data</h1>"
                                "<p>Deleting your account removes your sign-in credentials, watch progress, notes and "
                                "questions from our servers. Orders are kept as the law requires.</p>"
                                "<form method=\"post\" action=\"/delete-my-account\">"
                                "<label>Registered e-mail<br><input name=\"email\" size=\"36\"></label><br>"
                                "<button class=\"danger\" id=\"request-deletion\">Request deletion</button></form>"));
        return true;
    }
    if (path.startsWith(QLatin1String("/checkout/")) && (get || post)) {
        // The slug is everything after the 10 characters of "/checkout/". A slug that still holds
        // a slash matches no product and ends in the 404 page.
        siteCheckout(request, responder, path.mid(int(qstrlen("/checkout/"))));
        return true;
    }
    if (path == QLatin1String("/emulator/state") && get) {
        // The snapshot leaves out password hashes, token hashes and keys.
        replyJson(responder, 200, m_state->publicSnapshot());
        return true;
    }
    if (path == QLatin1String("/") && get) {
        sitePage(responder, 200, QStringLiteral("Velcarion platform stand-in"),
                 QStringLiteral("<h1>Velcarion platform stand-in</h1>"
                                "<p>Serves the platform's interface under <code>/api/</code>, the lecture stream and "
                                "files, <a href=\"/downloads/version.json\">the version file</a>, "
                                "<a href=\"/support\">support</a>, <a href=\"/delete-my-account\">account deletion</a>, "
                                "the web checkout under <code>/checkout/</code>, Google sign-in under "
                                "<code>/google/</code> and the payment gateway under <code>/gateway/</code>.</p>"
                                "<p>Demo account: <b>%1</b> (password as given on the command line).</p>"
                                "<p><a href=\"/emulator/state\">What the emulator holds</a></p>")
                     .arg(html(m_options.demoEmail)));
        return true;
    }
    // Nothing matched. This includes a known path with another method, such as POST /support.
    return false;
}

// A GET renders the form. A POST either shows a declined page, or grants access, records a paid
// order and shows its order number. The outcome is checked before the account, so a declined
// payment needs no valid e-mail.
void PlatformEmulator::siteCheckout(const HttpServerRequest &request, HttpServerResponder &responder,
                                    const QString &slug)
{
    const WebProduct *product = productBySlug(slug);
    if (!product) {
        sitePage(responder, 404, QStringLiteral("Checkout"),
                 QStringLiteral("<h1>Product not found</h1><p>There is no product at this address.</p>"));
        return;
    }
    const QString title = QString::fromUtf8(product->name);

    if (request.method == "GET") {
        // The key serves as both the input's name and its id, so scripted clients can fill the
        // form and press the buttons by id. Only the value is escaped.
        auto field = [&](const char *key, const char *label, const QString &value) {
            return QStringLiteral("<label>%1<br><input name=\"%2\" id=\"%2\" value=\"%3\" size=\"36\"></label><br>")
                .arg(QString::fromUtf8(label), QString::fromLatin1(key), html(value));
        };
        // Name, e-mail and phone can be prefilled from the query string of the link. The address
        // fields always start empty.
        QString fields = field("name", "Full name", request.queryValue(QStringLiteral("name")))
            + field("email", "E-mail (of your Velcarion account)", request.queryValue(QStringLiteral("email")))
            + field("phone", "Phone", request.queryValue(QStringLiteral("phone")));
        if (product->ships)
            fields += field("address", "Street address", {}) + field("city", "City", {})
                + field("state", "State", {}) + field("pincode", "PIN code", {});
        // The slug in the form action is one that productBySlug matched, so it is always one of
        // the fixed table entries.
        sitePage(responder, 200, QStringLiteral("Checkout - ") + title,
                 QStringLiteral("<h1>%1</h1><p>Price: <b>%2</b></p>"
                                "<form method=\"post\" action=\"/checkout/%3\">%4"
                                "<p class=\"small\">Test checkout: choose how the payment ends.</p>"
                                "<button name=\"outcome\" value=\"success\" id=\"pay\">Pay %2</button> "
                                "<button name=\"outcome\" value=\"failure\" id=\"decline\" class=\"danger\">"
                                "Decline payment</button></form>")
                     .arg(html(title), money(product->price), slug, fields));
        return;
    }

    const FormFields form = parseForm(request.body);
    auto value = [&](const char *key) { return form.value(QString::fromLatin1(key)).trimmed(); };
    // Anything other than exactly "success", including a missing outcome, counts as declined. It
    // answers 200 and changes no state.
    if (value("outcome") != QLatin1String("success")) {
        sitePage(responder, 200, QStringLiteral("Payment failed"),
                 QStringLiteral("<h1 class=\"bad\">Payment failed</h1><p>Nothing was charged.</p>"
                                "<p><a href=\"javascript:history.back()\">Try again</a></p>"));
        return;
    }
    // The e-mail has to name an existing account. Otherwise the page answers 400, and no years are
    // granted and no order is kept.
    Json *account = m_state->accountByEmail(value("email"));
    if (!account) {
        sitePage(responder, 400, QStringLiteral("Checkout"),
                 QStringLiteral("<h1>No account for this e-mail</h1><p>Enter the e-mail address you sign in to "
                                "Velcarion with.</p><p><a href=\"javascript:history.back()\">Back</a></p>"));
        return;
    }
    // The phone field is stored as "mobile". The shipping fields are added only for products that
    // ship, and a field that was not sent becomes an empty text.
    Json address = {{"name", s(value("name"))}, {"email", s(value("email"))}, {"mobile", s(value("phone"))}};
    if (product->ships)
        for (const char *m : {"address", "city", "state", "pincode"})
            address[m] = s(value(m));
    // Access is extended before the order is recorded. The book has 0 years and grants nothing.
    if (product->courseYears > 0)
        m_state->grantYears(*account, product->courseYears);
    // productId traced per entry: the book (ships, 0 years) gives 1, the course (2 years, no
    // shipping) gives 2, and the bundle (ships, 2 years) gives 2. id is a random "ord_" key, while
    // orderId is the separate sequential number shown to the buyer.
    Json order = {{"id", s(PlatformState::randomId(QStringLiteral("ord_")))},
                  {"orderId", s(m_state->nextOrderNumber())},
                  {"productId", product->ships && product->courseYears == 0 ? 1 : 2},
                  {"orderStatus", product->ships ? "processing" : "completed"},
                  {"paymentStatus", "paid"},
                  {"createdAt", s(isoUtc(QDateTime::currentDateTimeUtc()))},
                  {"product", {{"name", product->name}, {"price", product->price}, {"img_url", ""},
                               {"slug", product->slug}, {"yearsExtended", product->courseYears}}},
                  {"address", address},
                  {"payment", {{"method", "web"}, {"amount", product->price}}},
                  {"accountId", (*account)["id"]}};
    // The order number on the page is read from the stored copy that addOrder returns.
    const Json &stored = m_state->addOrder(order);
    // The closing line depends only on courseYears. The bundle therefore says access was extended
    // and does not mention shipping.
    sitePage(responder, 200, QStringLiteral("Payment successful"),
             QStringLiteral("<h1 class=\"good\">Payment successful</h1><p>Order <b id=\"order-id\">%1</b>: %2.</p>"
                            "<p>%3 Go back to the app; Home &rarr; \"Refresh Access Status\" shows it.</p>")
                 .arg(html(textOf(stored, "orderId")), html(title),
                      product->courseYears > 0 ? QStringLiteral("Your course access has been extended.")
                                               : QStringLiteral("Your book ships within two days.")));
}

} // namespace velcarion::emulator
