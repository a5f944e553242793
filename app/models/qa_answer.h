#pragma once
// One answer to a question on a module.

#include "core/json.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

struct QaAnswer {
    Q_GADGET
    QML_VALUE_TYPE(qaAnswer)
    Q_PROPERTY(QString author MEMBER author CONSTANT)
    Q_PROPERTY(QString content MEMBER content CONSTANT)
public:
    QString author = QStringLiteral("Instructor");
    QString content;

    // Raises RecordTypeError on a member of the wrong type ("createdAt", not kept, must be text).
    static QaAnswer fromJson(const Json &map);
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::QaAnswer)
