#pragma once
// A student's note on a lecture at a time position.

#include "core/json.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

struct NoteModel {
    Q_GADGET
    QML_VALUE_TYPE(noteModel)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString subject MEMBER subject CONSTANT)
    Q_PROPERTY(QString videoId MEMBER videoId CONSTANT)
    Q_PROPERTY(double videoTimestamp MEMBER videoTimestamp CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString content MEMBER content CONSTANT)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt CONSTANT)
    Q_PROPERTY(QString formattedTimestamp READ formattedTimestamp CONSTANT)
public:
    QString id;             // absent: the present time in ms since the epoch
    QString subject;        // the module key
    QString videoId;        // the lecture id
    double videoTimestamp = 0.0; // seconds into the lecture
    QString title;
    QString content;
    QDateTime createdAt;    // absent or unparsable: the present time

    // Raises RecordTypeError on a member of the wrong type.
    static NoteModel fromJson(const Json &map);
    // Members in the order id, subject, videoId, videoTimestamp, title, content, createdAt
    // (ISO-8601: local time without zone designator, UTC with a closing Z).
    Json toJson() const;

    // Whole seconds as "MM:SS", minutes not folded into hours: 75.9 -> "01:15", 3725 -> "62:05".
    QString formattedTimestamp() const;

    // ISO-8601 text -> date-time (an offset gives UTC); invalid QDateTime when it does not parse.
    static QDateTime parseIsoDateTime(const QString &text);
    static QString isoText(const QDateTime &dateTime);
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::NoteModel)
