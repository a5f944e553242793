#pragma once
// One video lecture of the course. Built from JSON (the backend's curriculum answer or the cached
// copy) or from a download record; never changed after it is built.

#include "core/json.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

// The lecture key: module key + "_" + lecture id, joined without escaping. It names a lecture in the
// watch-progress map, the download table, the lecture file's name and the per-lecture note cache.
// (Module "a_b" with lecture "c" and module "a" with lecture "b_c" share the key "a_b_c".)
inline QString lectureKey(const QString &moduleKey, const QString &videoId)
{
    return moduleKey + QLatin1Char('_') + videoId;
}

struct VideoItem {
    Q_GADGET
    QML_VALUE_TYPE(videoItem)
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString filename MEMBER filename CONSTANT)
    Q_PROPERTY(int durationSeconds MEMBER durationSeconds CONSTANT)
    Q_PROPERTY(QString downloadUrl MEMBER downloadUrl CONSTANT)
    Q_PROPERTY(QString streamUrl MEMBER streamUrl CONSTANT)
    Q_PROPERTY(QString moduleKey MEMBER moduleKey CONSTANT)
    Q_PROPERTY(QString formattedDuration READ formattedDuration CONSTANT)
    Q_PROPERTY(QString lectureKey READ lectureKey CONSTANT)
public:
    QString id;
    QString title;
    QString filename;
    int durationSeconds = 0;
    QString downloadUrl; // absolute, or a path under platformBaseUrl
    QString streamUrl;   // empty: the player composes the stream address
    QString moduleKey;   // always the key of the module the lecture was read in

    VideoItem() = default;
    VideoItem(QString id, QString title, QString filename, int durationSeconds, QString downloadUrl,
              QString streamUrl, QString moduleKey);

    // Raises RecordTypeError on a member of the wrong type. A "moduleKey" member of the object is
    // ignored: the enclosing module's key wins.
    static VideoItem fromJson(const Json &map, const QString &moduleKey);
    // Members in the order id, title, filename, durationSeconds, downloadUrl, streamUrl, moduleKey.
    Json toJson() const;

    // "MM:SS" with minutes not folded into hours: 3725 s -> "62:05", 6000 s -> "100:00".
    QString formattedDuration() const;
    QString lectureKey() const { return velcarion::lectureKey(moduleKey, id); }

    bool operator==(const VideoItem &) const = default;
};

} // namespace velcarion

Q_DECLARE_METATYPE(velcarion::VideoItem)
