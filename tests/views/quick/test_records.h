#pragma once
// Records for the view tests, which QML cannot build itself: a lecture and its module.

#include "models/module_item.h"
#include "models/video_item.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velcarion::test {

class TestRecords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // A 20 s lecture of the module with key moduleKey.
    Q_INVOKABLE velcarion::VideoItem lecture(const QString &id, const QString &title, const QString &moduleKey) const
    {
        return VideoItem(id, title, id + QStringLiteral(".mp4"), 20, QStringLiteral("/files/") + id + QStringLiteral(".mp4"),
                         QString(), moduleKey);
    }
    // The module of that one lecture.
    Q_INVOKABLE velcarion::ModuleItem moduleOf(const velcarion::VideoItem &video, const QString &title) const
    {
        return ModuleItem(video.moduleKey, title, 1, {video});
    }
};

} // namespace velcarion::test
