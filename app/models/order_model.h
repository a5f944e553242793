#pragma once
// The student's orders as the backend's orders list delivers them. Read-only records: built from
// JSON, never written back or cached. The product, address and shipment records only exist as
// parts of an order, so they live beside it.

#include "core/json.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

// fromJson raises (a std::exception) on a present member of the wrong type; that fails the record
// and every list that holds it.

struct OrderProductInfo {
    Q_GADGET
    QML_VALUE_TYPE(orderProductInfo)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(double price MEMBER price CONSTANT)
public:
    QString name = QStringLiteral("Velcarion Product");
    double price = 0; // rupees

    static OrderProductInfo fromJson(const Json &map);
};

struct OrderAddressInfo {
    Q_GADGET
    QML_VALUE_TYPE(orderAddressInfo)
    Q_PROPERTY(QString mobile MEMBER mobile CONSTANT)
    Q_PROPERTY(QString address MEMBER address CONSTANT)
    Q_PROPERTY(QString city MEMBER city CONSTANT)
    Q_PROPERTY(QString state MEMBER state CONSTANT)
    Q_PROPERTY(QString pincode MEMBER pincode CONSTANT)
    Q_PROPERTY(QString formattedAddress READ formattedAddress CONSTANT)
public:
    QString mobile;
    QString address;
    QString city;
    QString state;
    QString pincode;

    static OrderAddressInfo fromJson(const Json &map);
    // Non-blank parts joined by ", "; a purchase that ships nothing has none.
    QString formattedAddress() const;
};

struct ShipmentInfo {
    Q_GADGET
    QML_VALUE_TYPE(shipmentInfo)
    Q_PROPERTY(QString courierName MEMBER courierName CONSTANT)
    Q_PROPERTY(bool hasTrackingNumber READ hasTrackingNumber CONSTANT)
    Q_PROPERTY(QString trackingNumber READ trackingNumberText CONSTANT)
    Q_PROPERTY(bool hasEstimatedDelivery READ hasEstimatedDelivery CONSTANT)
    Q_PROPERTY(QString estimatedDelivery READ estimatedDeliveryText CONSTANT)
public:
    QString courierName = QStringLiteral("India Post / DTDC");
    std::optional<QString> trackingNumber;
    std::optional<QString> estimatedDelivery; // as sent, not parsed

    static ShipmentInfo fromJson(const Json &map);

    bool hasTrackingNumber() const { return trackingNumber.has_value(); }
    QString trackingNumberText() const { return trackingNumber.value_or(QString()); }
    bool hasEstimatedDelivery() const { return estimatedDelivery.has_value(); }
    QString estimatedDeliveryText() const { return estimatedDelivery.value_or(QString()); }
};

struct OrderModel {
    Q_GADGET
    QML_VALUE_TYPE(orderModel)
    Q_PROPERTY(QString orderId MEMBER orderId CONSTANT)
    Q_PROPERTY(QString orderStatus MEMBER orderStatus CONSTANT)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt CONSTANT)
    Q_PROPERTY(velcarion::OrderProductInfo product MEMBER product CONSTANT)
    Q_PROPERTY(velcarion::OrderAddressInfo address MEMBER address CONSTANT)
    Q_PROPERTY(bool hasShipment READ hasShipment CONSTANT)
    Q_PROPERTY(velcarion::ShipmentInfo shipment READ shipmentOrDefault CONSTANT)
    Q_PROPERTY(bool isDelivered READ isDelivered CONSTANT)
    Q_PROPERTY(int currentStep READ currentStep CONSTANT)
    Q_PROPERTY(QString orderDate READ orderDate CONSTANT)
public:
    QString orderId;
    QString orderStatus = QStringLiteral("processing"); // lower-cased when built
    QDateTime createdAt;                                // UTC when sent with a zone, else local
    OrderProductInfo product;
    OrderAddressInfo address;
    std::optional<ShipmentInfo> shipment;

    static OrderModel fromJson(const Json &map);

    bool isDelivered() const;
    // Tracker step: 0 placed, 1 processing, 2 shipped, 3 delivered.
    int currentStep() const;
    bool hasShipment() const { return shipment.has_value(); }
    ShipmentInfo shipmentOrDefault() const { return shipment.value_or(ShipmentInfo{}); }
    // dd/MM/yyyy of createdAt in the zone it was parsed in.
    QString orderDate() const;

    // "createdAt": ISO-8601 date with optional time and zone; anything else gives the current time.
    static std::optional<QDateTime> parseTimestamp(const QString &text);
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::OrderProductInfo)
Q_DECLARE_METATYPE(velcarion::OrderAddressInfo)
Q_DECLARE_METATYPE(velcarion::ShipmentInfo)
Q_DECLARE_METATYPE(velcarion::OrderModel)
