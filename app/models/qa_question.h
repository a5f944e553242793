#pragma once
// A question to the instructor on a module, with its author and its answers.

#include "core/json.h"
#include "models/qa_answer.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace velcarion {

struct QaQuestion {
    Q_GADGET
    QML_VALUE_TYPE(qaQuestion)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString author MEMBER author CONSTANT)
    Q_PROPERTY(QVariantList answers READ answersForQml CONSTANT)
public:
    QString title;
    QString description;
    QString author = QStringLiteral("Student"); // "userName", else "author"
    QList<QaAnswer> answers;

    // Raises RecordTypeError on a member of the wrong type; "subject", "videoTimestamp" and
    // "createdAt" are checked but not kept.
    static QaQuestion fromJson(const Json &map);

    QVariantList answersForQml() const;
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::QaQuestion)
