/*
 * Converts the signed-in student between its JSON object and UserModel. Reading goes through the
 * recordjson helpers, so absent or null members default and wrong types throw. image and mobile
 * stay optional in both directions.
 */
#include "models/user_model.h"

#include "models/record_json.h"

namespace velcarion {

namespace {

// Keeps absent or null apart from an empty text: only a present member yields a value, and text
// still type-checks it.
std::optional<QString> optionalText(const Json &object, const char *name)
{
    if (!recordjson::member(object, name))
        return std::nullopt;
    return recordjson::text(object, name);
}

// Writes null for an absent value, so fromJson reads it back as absent.
Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

UserModel UserModel::fromJson(const Json &json)
{
    const Json &object = recordjson::requireObject(json, "a user");
    UserModel user;
    user.id = recordjson::text(object, "id");
    user.name = recordjson::text(object, "name");
    user.email = recordjson::text(object, "email");
    user.image = optionalText(object, "image");
    user.mobile = optionalText(object, "mobile");
    return user;
}

Json UserModel::toJson() const
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = name.toStdString();
    json["email"] = email.toStdString();
    json["image"] = textOrNull(image);
    json["mobile"] = textOrNull(mobile);
    return json;
}

} // namespace velcarion
