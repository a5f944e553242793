/*
 * Plain string constants that tests route and count requests by, so each must equal the
 * application's request path exactly, character for character.
 */
#pragma once
// The platform's addresses the tests script answers for and count requests to: the ones the
// application calls.

#include <QString>

namespace velcarion::test {

inline const QString emailSignInPath = QStringLiteral("/api/v1/app/auth/email");
inline const QString googleSignInPath = QStringLiteral("/api/v1/app/auth/google");
inline const QString entitlementsPath = QStringLiteral("/api/v1/app/entitlements");
inline const QString curriculumPath = QStringLiteral("/api/v1/app/drm/curriculum");
inline const QString syncPath = QStringLiteral("/api/v1/app/drm/sync-status");
inline const QString notesPath = QStringLiteral("/api/v1/app/notes");
inline const QString qaPath = QStringLiteral("/api/v1/app/qa");
inline const QString ordersPath = QStringLiteral("/api/v1/app/orders");
inline const QString verifyOrderPath = QStringLiteral("/api/v1/app/orders/verify");
// Order creation sits under /api/orders rather than the /api/v1/app prefix of the other platform
// calls; the stream and version paths below sit outside that prefix too.
inline const QString createOrderPath = QStringLiteral("/api/orders/create-razorpay-order");
inline const QString composedStreamPath = QStringLiteral("/api/video/stream");
inline const QString versionPath = QStringLiteral("/downloads/version.json");

} // namespace velcarion::test
