/*
 * Turns the entitlements answer into an EntitlementsModel with its nested ValidityInfo, and writes
 * both back in the cached shape that fromJson reads again. Both fromJson methods first demand an
 * object and then read each member on its own, so an absent member keeps the struct's default. A
 * member of the wrong type raises RecordTypeError. The two local helpers set the reading rules:
 * flags count only when they are exactly true, and counts must be JSON integers that fit in 64
 * bits.
 */
#include "models/entitlements_model.h"

#include "models/record_json.h"

#include <limits>

namespace velcarion {

namespace {

// True only for the JSON value true; every other value, absent included, is false.
bool strictTrue(const Json &object, const char *name)
{
    // A string "true", the number 1 and null all yield false here rather than raising, unlike
    // strictInt.
    const Json *value = recordjson::member(object, name);
    return value && value->is_boolean() && value->get<bool>();
}

// A whole number written without a decimal point, read as 64 bits; 3.5 and 3.0 are refused.
qint64 strictInt(const Json &object, const char *name)
{
    const Json *value = recordjson::member(object, name);
    if (!value)
        return 0;
    // The message tells a real number such as 3.5 apart from other kinds, which are named by their
    // JSON type name.
    if (!value->is_number_integer())
        throw RecordTypeError(std::string("type error: member \"") + name + "\" must be an integer, but is "
                              + (value->is_number_float() ? std::string("a real number") : value->type_name()));
    // A non-negative integer may be held as unsigned, so it is range-checked before narrowing:
    // 9223372036854775808 raises instead of wrapping to a negative count.
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw RecordTypeError(std::string("type error: member \"") + name + "\" is out of range");
        return qint64(v);
    }
    return value->get<std::int64_t>();
}

} // namespace

ValidityInfo ValidityInfo::fromJson(const Json &json)
{
    const Json &object = recordjson::requireObject(json, "the validity");
    ValidityInfo info;
    // An absent status falls back to "active", the same as the struct default, so a validity block
    // without status still reads as active.
    info.status = recordjson::text(object, "status", QStringLiteral("active"));
    info.isLifetime = strictTrue(object, "isLifetime");
    info.daysRemaining = strictInt(object, "daysRemaining");
    info.expiryDate = recordjson::text(object, "expiryDate");
    info.totalYears = strictInt(object, "totalYears");
    return info;
}

Json ValidityInfo::toCachedJson() const
{
    Json json = Json::object();
    json["status"] = status.toStdString();
    json["isLifetime"] = isLifetime;
    json["daysRemaining"] = daysRemaining;
    json["expiryDate"] = expiryDate.toStdString();
    json["totalYears"] = totalYears;
    return json;
}

EntitlementsModel EntitlementsModel::fromJson(const Json &json)
{
    const Json &object = recordjson::requireObject(json, "the entitlements");
    EntitlementsModel model;
    model.hasCourseAccess = strictTrue(object, "hasCourseAccess");
    model.hasOfflineDrmAccess = strictTrue(object, "hasOfflineDrmAccess");
    // An absent validity leaves the default ValidityInfo, so status is "active" and both counts
    // are 0. A present non-object raises here, with the member named in the message.
    if (const Json *validity = recordjson::member(object, "validity")) {
        if (!validity->is_object())
            throw RecordTypeError(std::string("type error: member \"validity\" must be an object, but is ")
                                  + validity->type_name());
        model.validity = ValidityInfo::fromJson(*validity);
    }
    // The fallback matches the field's default, so a missing watermark and a fresh model show the
    // same text.
    model.watermarkText = recordjson::text(object, "watermarkText", QStringLiteral("Velcarion Student"));
    return model;
}

Json EntitlementsModel::toCachedJson() const
{
    Json json = Json::object();
    json["hasCourseAccess"] = hasCourseAccess;
    json["hasOfflineDrmAccess"] = hasOfflineDrmAccess;
    json["watermarkText"] = watermarkText.toStdString();
    // Validity is always written, even when it was absent on input, so reading the cache back
    // yields an explicit validity object.
    json["validity"] = validity.toCachedJson();
    return json;
}

} // namespace velcarion
