/*
 * Reads the backend's order records: OrderModel with its product, address and optional shipment
 * parts. The local helpers treat a null member as absent, and they raise OrderTypeError when a
 * present member has the wrong type. Several members are read only to check their type and are
 * then discarded, so a malformed one still fails the record. Product and address are always built,
 * from an empty object when missing, which gives their defaults. Shipment exists only when the
 * order holds an object for it. The status getters derive the tracker step from the lower-cased
 * status.
 */
#include "models/order_model.h"

#include "models/record_json.h"


#include <initializer_list>
#include <stdexcept>

namespace velcarion {

namespace {

class OrderTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void wrongType(const char *key, const char *expected, const Json &value)
{
    throw OrderTypeError(std::string("type error: order member \"") + key + "\" must be " + expected + ", got "
                         + value.type_name());
}

void requireObject(const Json &map, const char *record)
{
    if (!map.is_object())
        throw OrderTypeError(std::string("type error: ") + record + " must be built from a map, got "
                             + map.type_name());
}

// The value under key unless it is missing or null.
const Json *present(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    return &*it;
}

// The first present key of the list decides; later keys are consulted only when earlier ones are absent.
const Json *firstPresent(const Json &map, std::initializer_list<const char *> keys, const char **found)
{
    for (const char *key : keys) {
        if (const Json *value = present(map, key)) {
            *found = key;
            return value;
        }
    }
    return nullptr;
}

std::optional<QString> text(const Json &map, std::initializer_list<const char *> keys)
{
    const char *key = nullptr;
    const Json *value = firstPresent(map, keys, &key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text", *value);
    return toQ(value->get<std::string>());
}

std::optional<double> number(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "a number", *value);
    // Integer values pass and are converted to double.
    return value->get<double>();
}

void checkInteger(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    // Only the type is checked here; the value is not returned.
    if (value && !value->is_number_integer())
        wrongType(key, "an integer", *value);
}

// The text form of any JSON value, as a status may come as a number or a flag.
QString textForm(const Json &value)
{
    // A number 2 becomes "2" and a flag becomes "true"; an object or array would become its
    // compact JSON text.
    if (value.is_string())
        return toQ(value.get<std::string>());
    return toQ(value.dump());
}

const Json *mapAt(const Json &map, const char *key)
{
    const Json *value = present(map, key);
    // Unlike the typed readers, a non-object value here is silently treated as absent rather than
    // raising.
    return value && value->is_object() ? value : nullptr;
}

} // namespace

OrderProductInfo OrderProductInfo::fromJson(const Json &map)
{
    requireObject(map, "OrderProductInfo");
    OrderProductInfo info;
    info.name = text(map, {"name"}).value_or(info.name);
    // "price" is read even when the discounted price wins, so a malformed one still fails.
    const std::optional<double> price = number(map, "price");
    const std::optional<double> discounted = number(map, "discounted_price");
    // With price 999 and discounted_price 499 the result is 499. Without a discount it is 999, and
    // with neither it is 0. A discount of 0 is present, so it wins.
    info.price = discounted ? *discounted : price.value_or(0.0);
    text(map, {"img_url", "image"});
    text(map, {"slug"});
    checkInteger(map, "yearsExtended");
    return info;
}

OrderAddressInfo OrderAddressInfo::fromJson(const Json &map)
{
    requireObject(map, "OrderAddressInfo");
    OrderAddressInfo info;
    info.mobile = text(map, {"mobile", "phone"}).value_or(QString());
    info.address = text(map, {"address", "street"}).value_or(QString());
    info.city = text(map, {"city"}).value_or(QString());
    info.state = text(map, {"state"}).value_or(QString());
    info.pincode = text(map, {"pincode"}).value_or(QString());
    text(map, {"name"});
    text(map, {"email"});
    return info;
}

QString OrderAddressInfo::formattedAddress() const
{
    QStringList parts;
    // Blank checks use the trimmed text, but the kept parts are joined as sent, surrounding spaces
    // included. Mobile is never part of the address line.
    for (const QString &part : {address, city, state, pincode}) {
        if (!part.trimmed().isEmpty())
            parts << part;
    }
    if (parts.isEmpty())
        return QStringLiteral("Digital License / No physical address");
    return parts.join(QStringLiteral(", "));
}

ShipmentInfo ShipmentInfo::fromJson(const Json &map)
{
    requireObject(map, "ShipmentInfo");
    ShipmentInfo info;
    info.courierName = text(map, {"courierName", "courier"}).value_or(info.courierName);
    info.trackingNumber = text(map, {"trackingNumber", "awb", "tracking_id"});
    info.estimatedDelivery = text(map, {"estimatedDelivery", "expected_delivery"});
    text(map, {"trackingUrl", "tracking_url"});
    text(map, {"status"});
    text(map, {"currentLocation", "location"});
    return info;
}

OrderModel OrderModel::fromJson(const Json &map)
{
    requireObject(map, "OrderModel");
    OrderModel order;
    order.orderId = text(map, {"orderId"}).value_or(QString());
    if (const Json *status = present(map, "orderStatus"))
        order.orderStatus = textForm(*status).toLower();

    std::optional<QDateTime> created;
    // A non-text createdAt is ignored here instead of raising, and it ends at the current time,
    // just like unparsable text.
    if (const Json *value = present(map, "createdAt"); value && value->is_string())
        created = parseTimestamp(toQ(value->get<std::string>()));
    order.createdAt = created.value_or(QDateTime::currentDateTime());

    // The empty object lets the part parsers fill in their defaults instead of failing when
    // product or address is missing.
    const Json empty = Json::object();
    const Json *product = mapAt(map, "product");
    order.product = OrderProductInfo::fromJson(product ? *product : empty);
    const Json *address = mapAt(map, "address");
    order.address = OrderAddressInfo::fromJson(address ? *address : empty);
    if (const Json *shipment = mapAt(map, "shipment"))
        order.shipment = ShipmentInfo::fromJson(*shipment);

    text(map, {"id"});
    checkInteger(map, "productId");
    return order;
}

bool OrderModel::isDelivered() const
{
    // Both "delivered" and "completed" count as delivered, so both reach step 3.
    return orderStatus == QLatin1String("delivered") || orderStatus == QLatin1String("completed");
}

int OrderModel::currentStep() const
{
    if (isDelivered())
        return 3;
    if (orderStatus == QLatin1String("shipped"))
        return 2;
    if (orderStatus == QLatin1String("processing"))
        return 1;
    // Any unknown status, for example "cancelled", shows as step 0.
    return 0;
}

QString OrderModel::orderDate() const
{
    const QDate date = createdAt.date();
    // Day and month are zero-padded to two digits; the year is written unpadded.
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

std::optional<QDateTime> OrderModel::parseTimestamp(const QString &text) { return recordjson::isoDateTime(text); }

} // namespace velcarion
