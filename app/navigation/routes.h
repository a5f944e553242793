#pragma once
// The route names screen states hand to the Navigator; RouteTable.qml has one entry for each.

#include "models/module_item.h"
#include "models/video_item.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velcarion::routes {

inline const QString splash = QStringLiteral("splash");
inline const QString login = QStringLiteral("login");
inline const QString mainNavigation = QStringLiteral("mainNavigation");
inline const QString lecture = QStringLiteral("lecture");
inline const QString courseDetail = QStringLiteral("courseDetail");
inline const QString orders = QStringLiteral("orders");
inline const QString downloadedLectures = QStringLiteral("downloadedLectures");

// Every route above; a name outside this list is a mistake the Navigator refuses.
inline bool isKnown(const QString &route)
{
    static const QStringList all{splash, login, mainNavigation, lecture, courseDetail, orders, downloadedLectures};
    return all.contains(route);
}

// How the lecture screen plays its lecture: the downloaded file when there is one, else the stream;
// only the downloaded file; only the stream.
enum class LecturePlayback { Auto, OfflineOnly, ForceStream };

// The lecture route's arguments: the lecture, the module it is listed in, and how to play it.
inline QVariantMap lectureArguments(const VideoItem &video, const ModuleItem &module,
                                    LecturePlayback playback = LecturePlayback::Auto)
{
    return {{QStringLiteral("video"), QVariant::fromValue(video)},
            {QStringLiteral("module"), QVariant::fromValue(module)},
            {QStringLiteral("offlineOnly"), playback == LecturePlayback::OfflineOnly},
            {QStringLiteral("forceStream"), playback == LecturePlayback::ForceStream}};
}

} // namespace velcarion::routes
