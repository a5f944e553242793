/*
 * Checks how OrderModel and its nested product, address and shipment records are read from JSON,
 * including defaults, alternate keys, type rules and the values derived from them. Each slot
 * builds an order through fromJson, often via the build helper, and checks fields and derived
 * values such as currentStep, isDelivered, formattedAddress and orderDate. Data-driven slots pair
 * a _data table with a slot that fetches each row. initTestCase fixes the local time zone before
 * any test runs, and the createdAt checks depend on it. The last test reads the same values
 * through the gadget's meta-object properties.
 */
#include "models/order_model.h"

#include <QtTest>

#include <ctime>

using namespace velcarion;

namespace {

// Parses the text and builds the order in one step. A rejected member throws out of here, which
// wrongTypesFailTheRecord relies on.
OrderModel build(const char *json) { return OrderModel::fromJson(Json::parse(json)); }

} // namespace

class OrderModelTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone far from UTC, where 20:15 UTC is already the next day.
        qputenv("TZ", "Pacific/Kiritimati");
        // tzset makes the C runtime reread TZ, so later local-time conversions use the new zone.
        tzset();
    }

    // With no members, the status is "processing" at step 1 and createdAt is the current local
    // time. The product gets a placeholder name and price 0, an address with no parts gives the
    // digital-licence text, and there is no shipment.
    void emptyMapGivesDefaults()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const OrderModel order = build("{}");
        QCOMPARE(order.orderId, QString());
        QCOMPARE(order.orderStatus, QStringLiteral("processing"));
        QCOMPARE(order.currentStep(), 1);
        QVERIFY(!order.isDelivered());
        QVERIFY(order.createdAt >= before && order.createdAt <= QDateTime::currentDateTime());
        QCOMPARE(order.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(order.product.name, QStringLiteral("Velcarion Product"));
        QCOMPARE(order.product.price, 0.0);
        QCOMPARE(order.address.mobile, QString());
        QCOMPARE(order.address.pincode, QString());
        QCOMPARE(order.address.formattedAddress(), QStringLiteral("Digital License / No physical address"));
        QVERIFY(!order.shipment.has_value());
    }

    // The status is stored lower-cased but not trimmed, and non-string values keep their JSON
    // text. The step is 1 for processing, 2 for shipped, 3 for completed or delivered, and 0 for
    // anything else. Only step 3 counts as delivered, and a null status keeps the default.
    void statusIsLowerCasedAndGivesTheStep_data()
    {
        QTest::addColumn<QString>("status"); // JSON value
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("capitals") << "\"SHIPPED\"" << "shipped" << 2 << false;
        QTest::newRow("completed mixed case") << "\"ComPleted\"" << "completed" << 3 << true;
        QTest::newRow("delivered") << "\"Delivered\"" << "delivered" << 3 << true;
        QTest::newRow("processing") << "\"PROCESSING\"" << "processing" << 1 << false;
        QTest::newRow("cancelled") << "\"cancelled\"" << "cancelled" << 0 << false;
        QTest::newRow("pending") << "\"pending\"" << "pending" << 0 << false;
        QTest::newRow("number") << "5" << "5" << 0 << false;
        QTest::newRow("flag") << "true" << "true" << 0 << false;
        QTest::newRow("blank around is not trimmed") << "\" shipped\"" << " shipped" << 0 << false;
        QTest::newRow("null is absent") << "null" << "processing" << 1 << false;
    }
    void statusIsLowerCasedAndGivesTheStep()
    {
        QFETCH(QString, status);
        QFETCH(QString, stored);
        QFETCH(int, step);
        QFETCH(bool, delivered);
        // The status column holds raw JSON, spliced in unquoted so that numbers and flags stay
        // non-strings.
        const OrderModel order = OrderModel::fromJson(Json::parse("{\"orderStatus\": " + status.toStdString() + "}"));
        QCOMPARE(order.orderStatus, stored);
        QCOMPARE(order.currentStep(), step);
        QCOMPARE(order.isDelivered(), delivered);
    }

    // discounted_price wins whenever it is present and not null, even at 0. Otherwise price is
    // used, and with neither the price is 0.
    void priceRules_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<double>("price");
        QTest::newRow("discounted 0 wins over price") << R"({"discounted_price": 0, "price": 999})" << 0.0;
        QTest::newRow("price alone") << R"({"price": 999})" << 999.0;
        QTest::newRow("real discounted") << R"({"discounted_price": 1499.5, "price": 2000})" << 1499.5;
        QTest::newRow("null discounted falls back") << R"({"discounted_price": null, "price": 999})" << 999.0;
        QTest::newRow("neither") << R"({"name": "Book"})" << 0.0;
    }
    void priceRules()
    {
        QFETCH(QString, product);
        QFETCH(double, price);
        const OrderModel order = OrderModel::fromJson(Json{{"product", Json::parse(product.toStdString())}});
        QCOMPARE(order.product.price, price);
    }

    // Any present member of the wrong type fails the order (and so the whole list).
    void wrongTypesFailTheRecord_data()
    {
        // Keys that do not feed the checked fields, such as id, shipment status and address name,
        // still fail here when their type is wrong.
        QTest::addColumn<QString>("json");
        QTest::newRow("numeric pincode") << R"({"address": {"city": "Pune", "pincode": 411001}})";
        QTest::newRow("numeric mobile") << R"({"address": {"mobile": 9876543210}})";
        QTest::newRow("numeric phone alternate") << R"({"address": {"phone": 9876543210}})";
        QTest::newRow("price as text") << R"({"product": {"price": "999"}})";
        // A text price fails even when discounted_price would take priority, so both keys are
        // type-checked.
        QTest::newRow("price as text beside discount") << R"({"product": {"discounted_price": 1, "price": "999"}})";
        QTest::newRow("discounted as text") << R"({"product": {"discounted_price": "0"}})";
        // yearsExtended must be an integer; 5.0 is a real number in JSON and is rejected.
        QTest::newRow("years as real") << R"({"product": {"yearsExtended": 5.0}})";
        QTest::newRow("image as number") << R"({"product": {"image": 3}})";
        QTest::newRow("order id as number") << R"({"orderId": 17})";
        QTest::newRow("ignored id as number") << R"({"id": 17})";
        QTest::newRow("productId as text") << R"({"productId": "2"})";
        QTest::newRow("tracking number as number") << R"({"shipment": {"awb": 123}})";
        QTest::newRow("ignored shipment status") << R"({"shipment": {"status": false}})";
        QTest::newRow("ignored address name") << R"({"address": {"name": ["x"]}})";
    }
    void wrongTypesFailTheRecord()
    {
        QFETCH(QString, json);
        // Any exception derived from std::exception satisfies this check, not only one specific
        // error type.
        QVERIFY_THROWS_EXCEPTION(std::exception, build(json.toUtf8().constData()));
    }

    // paymentStatus, payment and a numeric productId pass unchecked. A numeric image is also
    // tolerated here beside img_url, though it fails alone in wrongTypesFailTheRecord.
    void valuesOfAnyTypeThatAreIgnored()
    {
        const OrderModel order = build(R"({"paymentStatus": 3, "payment": [1, 2], "productId": 2,
                                           "product": {"img_url": "a.webp", "image": 5}})");
        QCOMPARE(order.orderStatus, QStringLiteral("processing"));
    }

    // The first key is used whenever it is present and not null, even if empty; otherwise phone
    // stands in for mobile and street for address. formattedAddress joins the non-blank parts with
    // ", " without trimming them: " Pune ", "MH" and "411001" give " Pune , MH, 411001". When no
    // part remains, it gives the digital-licence text.
    void alternateAddressKeys_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("mobile");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("formatted");
        QTest::newRow("alternates used when first absent")
            << R"({"phone": "98", "street": "12 MG Road", "city": "Pune"})" << "98" << "12 MG Road" << "12 MG Road, Pune";
        QTest::newRow("present empty first wins")
            << R"({"mobile": "", "phone": "98", "address": "", "street": "12 MG Road"})" << "" << ""
            << "Digital License / No physical address";
        QTest::newRow("null first is absent") << R"({"mobile": null, "phone": "98"})" << "98" << ""
                                              << "Digital License / No physical address";
        QTest::newRow("empty pincode leaves the city") << R"({"city": "Pune", "pincode": ""})" << "" << ""
                                                       << "Pune";
        QTest::newRow("blank parts dropped, others untrimmed")
            << R"({"address": "  ", "city": " Pune ", "state": "MH", "pincode": "411001"})" << "" << "  "
            << " Pune , MH, 411001";
    }
    void alternateAddressKeys()
    {
        QFETCH(QString, json);
        QFETCH(QString, mobile);
        QFETCH(QString, street);
        QFETCH(QString, formatted);
        const OrderAddressInfo address = OrderAddressInfo::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(address.mobile, mobile);
        QCOMPARE(address.address, street);
        QCOMPARE(address.formattedAddress(), formatted);
    }

    // An invalid QVariant stands for an optional expected to be empty. A shipment that is not an
    // object counts as absent, while an empty object gives a shipment with the default courier
    // text.
    void shipmentKeys_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<bool>("has");
        QTest::addColumn<QString>("courier");
        QTest::addColumn<QVariant>("tracking");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("no shipment") << R"({})" << false << "" << QVariant() << QVariant();
        QTest::newRow("shipment as text") << R"({"shipment": "soon"})" << false << "" << QVariant() << QVariant();
        QTest::newRow("empty map") << R"({"shipment": {}})" << true << "India Post / DTDC" << QVariant() << QVariant();
        // courierName beats courier, trackingNumber beats awb and tracking_id, and
        // estimatedDelivery beats expected_delivery.
        QTest::newRow("preferred keys")
            << R"({"shipment": {"courierName": "DTDC", "courier": "X", "trackingNumber": "T1", "awb": "A1",
                                "estimatedDelivery": "Friday", "expected_delivery": "Monday"}})"
            << true << "DTDC" << QVariant("T1") << QVariant("Friday");
        QTest::newRow("second alternates")
            << R"({"shipment": {"courier": "Blue Dart", "awb": "A1", "tracking_id": "X", "expected_delivery": "2024-03-09"}})"
            << true << "Blue Dart" << QVariant("A1") << QVariant("2024-03-09");
        QTest::newRow("third alternate") << R"({"shipment": {"tracking_id": "TID"}})" << true << "India Post / DTDC"
                                         << QVariant("TID") << QVariant();
    }
    void shipmentKeys()
    {
        QFETCH(QString, order);
        QFETCH(bool, has);
        QFETCH(QString, courier);
        QFETCH(QVariant, tracking);
        QFETCH(QVariant, expected);
        const OrderModel model = build(order.toUtf8().constData());
        QCOMPARE(model.shipment.has_value(), has);
        if (!has)
            return;
        QCOMPARE(model.shipment->courierName, courier);
        // Presence is matched against QVariant validity, then the value is compared, with an unset
        // optional read as an empty string.
        QCOMPARE(model.shipment->trackingNumber.has_value(), tracking.isValid());
        QCOMPARE(model.shipment->trackingNumber.value_or(QString()), tracking.toString());
        QCOMPARE(model.shipment->estimatedDelivery.has_value(), expected.isValid());
        QCOMPARE(model.shipment->estimatedDelivery.value_or(QString()), expected.toString());
    }

    // A createdAt with Z or an offset is kept in UTC: 01:45 at +05:30 is 20:15 UTC on the previous
    // day. Without a zone it stays local, and a bare date gets local midnight. orderDate shows the
    // stored day as day/month/year.
    void createdAtKeepsItsZone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("spec"); // Qt::TimeSpec
        QTest::addColumn<QDateTime>("expected");
        QTest::addColumn<QString>("date");
        QTest::newRow("Z late evening") << "2024-03-05T20:15:00Z" << int(Qt::UTC)
                                        << QDateTime(QDate(2024, 3, 5), QTime(20, 15), Qt::UTC) << "05/03/2024";
        QTest::newRow("fraction and Z") << "2024-03-05T20:15:30.250Z" << int(Qt::UTC)
                                        << QDateTime(QDate(2024, 3, 5), QTime(20, 15, 30, 250), Qt::UTC)
                                        << "05/03/2024";
        QTest::newRow("offset becomes UTC") << "2024-03-06T01:45:00+05:30" << int(Qt::UTC)
                                            << QDateTime(QDate(2024, 3, 5), QTime(20, 15), Qt::UTC) << "05/03/2024";
        QTest::newRow("no zone is local") << "2024-03-05 20:15:00" << int(Qt::LocalTime)
                                          << QDateTime(QDate(2024, 3, 5), QTime(20, 15), Qt::LocalTime)
                                          << "05/03/2024";
        QTest::newRow("date only") << "2024-12-01" << int(Qt::LocalTime)
                                   << QDateTime(QDate(2024, 12, 1), QTime(0, 0), Qt::LocalTime) << "01/12/2024";
    }
    void createdAtKeepsItsZone()
    {
        QFETCH(QString, text);
        QFETCH(int, spec);
        QFETCH(QDateTime, expected);
        QFETCH(QString, date);
        const OrderModel order = OrderModel::fromJson(Json{{"createdAt", text.toStdString()}});
        QCOMPARE(int(order.createdAt.timeSpec()), spec);
        QCOMPARE(order.createdAt, expected);
        QCOMPARE(order.orderDate(), date);
        // In Kiritimati, 20:15 UTC is already the next local day. The expected 05/03 therefore
        // shows that orderDate uses the stored UTC date rather than converting to local time
        // first.
        if (spec == int(Qt::UTC))
            QVERIFY(order.createdAt.toLocalTime().date() != order.createdAt.date());
    }

    // A createdAt that is a number, unparseable text, an impossible date or an object falls back
    // to the current local time.
    void createdAtThatIsNoDateGivesNow_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("number") << R"({"createdAt": 1709669700000})";
        QTest::newRow("no date") << R"({"createdAt": "yesterday"})";
        QTest::newRow("impossible date") << R"({"createdAt": "2024-02-30T10:00:00Z"})";
        QTest::newRow("map") << R"({"createdAt": {"$date": "2024-03-05"}})";
    }
    void createdAtThatIsNoDateGivesNow()
    {
        QFETCH(QString, json);
        const QDateTime before = QDateTime::currentDateTime();
        const OrderModel order = build(json.toUtf8().constData());
        QVERIFY(order.createdAt >= before && order.createdAt <= QDateTime::currentDateTime());
    }

    // Wraps the order in a QVariant and reads properties by name through the meta-object,
    // including the derived currentStep and hasShipment and the nested gadget values.
    void gadgetPropertiesReachQml()
    {
        const OrderModel order = build(R"({"orderId": "O1", "orderStatus": "shipped",
            "product": {"name": "Book", "price": 499}, "address": {"city": "Pune"},
            "shipment": {"awb": "A1"}})");
        const QVariant value = QVariant::fromValue(order);
        const QMetaObject &meta = OrderModel::staticMetaObject;
        auto read = [&](const char *name) {
            return meta.property(meta.indexOfProperty(name)).readOnGadget(value.constData());
        };
        QCOMPARE(read("orderId").toString(), QStringLiteral("O1"));
        // "shipped" gives step 2. A shipment holding only awb yields "A1" as its tracking text.
        QCOMPARE(read("currentStep").toInt(), 2);
        QCOMPARE(read("hasShipment").toBool(), true);
        QCOMPARE(read("product").value<OrderProductInfo>().price, 499.0);
        QCOMPARE(read("address").value<OrderAddressInfo>().formattedAddress(), QStringLiteral("Pune"));
        QCOMPARE(read("shipment").value<ShipmentInfo>().trackingNumberText(), QStringLiteral("A1"));
    }
};

QTEST_GUILESS_MAIN(OrderModelTest)
#include "test_order_model.moc"
