#pragma once
// One module of the course: its key, title, the lecture count the platform states and its lectures.

#include "core/json.h"
#include "models/video_item.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace velcarion {

struct ModuleItem {
    Q_GADGET
    QML_VALUE_TYPE(moduleItem)
    Q_PROPERTY(QString key MEMBER key CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(int totalVideos MEMBER totalVideos CONSTANT)
    Q_PROPERTY(QVariantList videos READ videosForQml CONSTANT)
public:
    QString key;
    QString title;
    int totalVideos = 0; // as the platform states it; may differ from videos.size()
    QList<VideoItem> videos;

    ModuleItem() = default;
    ModuleItem(QString key, QString title, int totalVideos, QList<VideoItem> videos);

    // Raises RecordTypeError on a member of the wrong type. Every lecture gets this module's key.
    // An absent "totalVideos" is the number of lectures read.
    static ModuleItem fromJson(const Json &map);
    // Members in the order key, title, totalVideos, videos.
    Json toJson() const;

    // The lectures as QVariants of VideoItem, for views.
    QVariantList videosForQml() const;

    bool operator==(const ModuleItem &) const = default;
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::ModuleItem)
