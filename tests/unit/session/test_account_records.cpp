// The account records' reading rules (defaults, strict types, strict integers) and their cached forms.

#include "models/entitlements_model.h"
#include "models/user_model.h"

#include <QtTest>

using namespace velcarion;

namespace {

// Shorthand used where a test reads a fixed literal directly into a Json value.
Json parse(const char *text) { return Json::parse(text); }

QString describe(const UserModel &u)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(u.id, u.name, u.email, u.image ? *u.image : QStringLiteral("<none>"),
             u.mobile ? *u.mobile : QStringLiteral("<none>"));
}

// Same flattening for entitlements. The two access flags and isLifetime print as 0 or 1, and
// daysRemaining and totalYears print at full width. That is how the rows can show values past 32
// bits, such as 99999999999.
QString describe(const EntitlementsModel &e)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(e.hasCourseAccess)
        .arg(e.hasOfflineDrmAccess)
        .arg(e.validity.status)
        .arg(e.validity.isLifetime)
        .arg(e.validity.daysRemaining)
        .arg(e.validity.expiryDate)
        .arg(e.validity.totalYears)
        .arg(e.watermarkText);
}

} // namespace

// Data-driven checks of how UserModel and EntitlementsModel read JSON through fromJson, and of the
// forms they write back.
class AccountRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Missing or null members take defaults and unknown members are ignored. A member of the wrong
    // type, or a root that is not an object, makes fromJson throw instead of defaulting.
    void userReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "" = the read fails
        QTest::newRow("empty object: defaults") << "{}" << "|||<none>|<none>";
        QTest::newRow("all members") << R"({"id":"u1","name":"Asha","email":"a@x.in","image":"i.png","mobile":"98"})"
                                     << "u1|Asha|a@x.in|i.png|98";
        QTest::newRow("nulls take defaults") << R"({"id":null,"name":null,"image":null,"mobile":null})"
                                             << "|||<none>|<none>";
        QTest::newRow("extra members ignored") << R"({"id":"u1","role":7})" << "u1|||<none>|<none>";
        QTest::newRow("number id fails") << R"({"id":42})" << "";
        QTest::newRow("bool name fails") << R"({"name":true})" << "";
        QTest::newRow("list email fails") << R"({"email":[]})" << "";
        QTest::newRow("number image fails") << R"({"image":1})" << "";
        QTest::newRow("object mobile fails") << R"({"mobile":{}})" << "";
        QTest::newRow("a list is no user") << "[]" << "";
    }

    // Each row either expects a throw or compares the whole describe() line. The early return
    // keeps a failed read from reaching describe().
    void userReading()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Every row's text is valid JSON, so any exception here comes from fromJson, not from
        // parsing.
        Json value = Json::parse(json.toStdString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::exception, UserModel::fromJson(value));
            return;
        }
        QCOMPARE(describe(UserModel::fromJson(value)), expected);
    }

    // The input members come in a shuffled order and have no image. toJson writes a fixed order
    // (id, name, email, image, mobile) and writes the missing image as null. Reading that back
    // gives an equal model, so null and absence both end as an empty optional.
    void userRoundTripKeepsOrderAndNulls()
    {
        UserModel user = UserModel::fromJson(parse(R"({"mobile":"98","email":"a@x.in","id":"u1","name":"Asha"})"));
        Json written = user.toJson();
        QCOMPARE(QString::fromStdString(written.dump()),
                 QStringLiteral(R"({"id":"u1","name":"Asha","email":"a@x.in","image":null,"mobile":"98"})"));
        UserModel back = UserModel::fromJson(Json::parse(written.dump()));
        QVERIFY(back == user);
        QVERIFY(!back.image.has_value());
        QCOMPARE(*back.mobile, QStringLiteral("98"));
    }

    // Defaults for an empty object: no access, status active, not lifetime, 0 days, empty expiry,
    // 0 years and a fixed watermark text. The rows split the members into two kinds. Flags and
    // isLifetime are lenient: anything but JSON true reads as false. Integers and text members are
    // strict: the wrong type throws.
    void entitlementsReading_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected"); // "" = the read fails
        QTest::newRow("empty object: defaults") << "{}" << "0|0|active|0|0||0|Velcarion Student";
        QTest::newRow("full answer, success ignored")
            << R"({"success":true,"hasCourseAccess":true,"hasOfflineDrmAccess":true,"watermarkText":"W",
                  "validity":{"status":"expired","isLifetime":true,"daysRemaining":12,"expiryDate":"2027-01-31",
                  "totalYears":2}})"
            << "1|1|expired|1|12|2027-01-31|2|W";
        // The text "true" and the number 1 both read as no access; neither makes the read fail.
        QTest::newRow("access only for the JSON value true")
            << R"({"hasCourseAccess":"true","hasOfflineDrmAccess":1})" << "0|0|active|0|0||0|Velcarion Student";
        QTest::newRow("null validity and watermark take defaults")
            << R"({"validity":null,"watermarkText":null})" << "0|0|active|0|0||0|Velcarion Student";
        QTest::newRow("null days give 0") << R"({"validity":{"daysRemaining":null}})"
                                          << "0|0|active|0|0||0|Velcarion Student";
        QTest::newRow("lifetime of another type is false") << R"({"validity":{"isLifetime":"yes"}})"
                                                           << "0|0|active|0|0||0|Velcarion Student";
        QTest::newRow("negative days kept") << R"({"validity":{"daysRemaining":-3}})"
                                            << "0|0|active|0|-3||0|Velcarion Student";
        QTest::newRow("fractional days fail") << R"({"validity":{"daysRemaining":3.5}})" << "";
        // 3.0 fails just as 3.5 does. Integers must be written without a decimal point, whatever
        // their value.
        QTest::newRow("days written with a point fail") << R"({"validity":{"daysRemaining":3.0}})" << "";
        QTest::newRow("days as text fail") << R"({"validity":{"daysRemaining":"3"}})" << "";
        QTest::newRow("years with a point fail") << R"({"validity":{"totalYears":1.0}})" << "";
        // Days and years are held in 64 bits. Values past the 32-bit range survive, the smallest
        // 64-bit value is kept, and one past the largest 64-bit value fails.
        QTest::newRow("days beyond 32 bits kept") << R"({"validity":{"daysRemaining":99999999999}})"
                                                  << "0|0|active|0|99999999999||0|Velcarion Student";
        QTest::newRow("years beyond 32 bits kept") << R"({"validity":{"totalYears":4294967296}})"
                                                   << "0|0|active|0|0||4294967296|Velcarion Student";
        QTest::newRow("smallest 64-bit days kept") << R"({"validity":{"daysRemaining":-9223372036854775808}})"
                                                  << "0|0|active|0|-9223372036854775808||0|Velcarion Student";
        QTest::newRow("days beyond 64 bits fail") << R"({"validity":{"daysRemaining":9223372036854775808}})" << "";
        QTest::newRow("status number fails") << R"({"validity":{"status":1}})" << "";
        QTest::newRow("expiry date number fails") << R"({"validity":{"expiryDate":20270131}})" << "";
        QTest::newRow("validity list fails") << R"({"validity":[]})" << "";
        QTest::newRow("watermark number fails") << R"({"watermarkText":5})" << "";
    }

    // Same two outcomes as userReading: a throw for rows with an empty expected line, a full
    // comparison otherwise.
    void entitlementsReading()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        Json value = Json::parse(json.toStdString());
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(std::exception, EntitlementsModel::fromJson(value));
            return;
        }
        QCOMPARE(describe(EntitlementsModel::fromJson(value)), expected);
    }

    // The input has shuffled member order and a success member. The cached form drops success and
    // writes fixed orders: the top level first, then validity.
    void cachedEntitlementsFormRoundTrips()
    {
        EntitlementsModel model = EntitlementsModel::fromJson(parse(
            R"({"validity":{"totalYears":3,"expiryDate":"2029-03-01","daysRemaining":800,"isLifetime":false,
                "status":"active"},"watermarkText":"asha@x.in","hasOfflineDrmAccess":true,"hasCourseAccess":false,
                "success":true})"));
        Json cached = model.toCachedJson();
        QCOMPARE(QString::fromStdString(cached.dump()),
                 QStringLiteral(R"({"hasCourseAccess":false,"hasOfflineDrmAccess":true,"watermarkText":"asha@x.in",)"
                                R"("validity":{"status":"active","isLifetime":false,"daysRemaining":800,)"
                                R"("expiryDate":"2029-03-01","totalYears":3}})"));
        // Reading the cached text back gives an equal model, so the cached form keeps every field
        // that fromJson fills.
        QVERIFY(EntitlementsModel::fromJson(Json::parse(cached.dump())) == model);
    }
};

// A core application without widgets is enough for these pure model tests.
QTEST_GUILESS_MAIN(AccountRecordsTest)
#include "test_account_records.moc"
