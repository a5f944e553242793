#pragma once
// What the student may watch and how long the enrolment lasts, from the entitlements answer and the
// "cached_entitlements" entry.

#include "core/json.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

struct ValidityInfo {
    Q_GADGET
    QML_VALUE_TYPE(validityInfo)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(bool isLifetime MEMBER isLifetime CONSTANT)
    Q_PROPERTY(qint64 daysRemaining MEMBER daysRemaining CONSTANT)
    Q_PROPERTY(QString expiryDate MEMBER expiryDate CONSTANT)
    Q_PROPERTY(qint64 totalYears MEMBER totalYears CONSTANT)
public:
    QString status = QStringLiteral("active");
    bool isLifetime = false;
    qint64 daysRemaining = 0;
    QString expiryDate;
    qint64 totalYears = 0;

    // daysRemaining and totalYears must be JSON integers (64-bit): 3.5 and 3.0 both raise RecordTypeError.
    static ValidityInfo fromJson(const Json &json);
    // The cached form: {"status", "isLifetime", "daysRemaining", "expiryDate", "totalYears"}.
    Json toCachedJson() const;

    bool operator==(const ValidityInfo &) const = default;
};

struct EntitlementsModel {
    Q_GADGET
    QML_VALUE_TYPE(entitlementsModel)
    Q_PROPERTY(bool hasCourseAccess MEMBER hasCourseAccess CONSTANT)
    Q_PROPERTY(bool hasOfflineDrmAccess MEMBER hasOfflineDrmAccess CONSTANT)
    Q_PROPERTY(velcarion::ValidityInfo validity MEMBER validity CONSTANT)
    Q_PROPERTY(QString watermarkText MEMBER watermarkText CONSTANT)
public:
    bool hasCourseAccess = false;
    bool hasOfflineDrmAccess = false;
    ValidityInfo validity;
    QString watermarkText = QStringLiteral("Velcarion Student");

    // The entitlements answer itself (its "success" member is ignored). Raises RecordTypeError on a
    // member of the wrong type.
    static EntitlementsModel fromJson(const Json &json);
    // The cached form: {"hasCourseAccess", "hasOfflineDrmAccess", "watermarkText", "validity"}.
    // Read back with fromJson.
    Json toCachedJson() const;

    // The enrolment test of the screens: either access flag.
    bool isEnrolled() const { return hasCourseAccess || hasOfflineDrmAccess; }

    bool operator==(const EntitlementsModel &) const = default;
};

} // namespace velcarion
