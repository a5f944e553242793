#pragma once
// The route names screen states hand to the Navigator; RouteTable.qml has one entry for each.

#include <QString>
#include <QStringList>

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

} // namespace velcarion::routes
