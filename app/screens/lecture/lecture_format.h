#pragma once
// The lecture page's texts made from numbers, for C++ and, as the LectureFormat singleton, for QML.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LectureFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The page's time label: m:ss padded to mm:ss under an hour, h:mm:ss from one hour on.
    Q_INVOKABLE static QString formatDuration(double seconds);
    // Minutes (not folded into hours) and seconds, both padded: the ask sheet's time box.
    Q_INVOKABLE static QString minutesSeconds(double seconds);
    // The Overview readout: "100%", "150% (Boost)".
    Q_INVOKABLE static QString volumeText(double volume);
    // The Overview presets: "50%", "150% ⚡".
    Q_INVOKABLE static QString presetText(int volume);
};

} // namespace velcarion
