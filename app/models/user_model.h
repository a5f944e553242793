#pragma once
// The signed-in student, from the sign-in answer's "user" object and from the "cached_user" entry.

#include "core/json.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

struct UserModel {
    Q_GADGET
    QML_VALUE_TYPE(userModel)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString email MEMBER email CONSTANT)
    // "" when the student has none; hasImage / hasMobile tell the two apart for views.
    Q_PROPERTY(QString image READ imageText CONSTANT)
    Q_PROPERTY(QString mobile READ mobileText CONSTANT)
    Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
    Q_PROPERTY(bool hasMobile READ hasMobile CONSTANT)
public:
    QString id;
    QString name;
    QString email;
    std::optional<QString> image;
    std::optional<QString> mobile;

    // Absent or null members take their defaults; a member of another type raises RecordTypeError.
    static UserModel fromJson(const Json &json);
    // {"id", "name", "email", "image", "mobile"} in this order; an absent image or mobile is null.
    Json toJson() const;

    QString imageText() const { return image.value_or(QString()); }
    QString mobileText() const { return mobile.value_or(QString()); }
    bool hasImage() const { return image.has_value(); }
    bool hasMobile() const { return mobile.has_value(); }

    bool operator==(const UserModel &) const = default;
};

} // namespace velcarion
