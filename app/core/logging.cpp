#include "core/logging.h"

namespace velcarion {

// Defines the thirteen categories declared in the header, each named "velcarion." followed by its
// subsystem, so QT_LOGGING_RULES can match one of them, or all of them with "velcarion.*".
Q_LOGGING_CATEGORY(lcCore, "velcarion.core")
Q_LOGGING_CATEGORY(lcHttp, "velcarion.http")
Q_LOGGING_CATEGORY(lcStore, "velcarion.store")
Q_LOGGING_CATEGORY(lcSession, "velcarion.session")
Q_LOGGING_CATEGORY(lcCurriculum, "velcarion.curriculum")
Q_LOGGING_CATEGORY(lcNotes, "velcarion.notes")
Q_LOGGING_CATEGORY(lcDownloads, "velcarion.downloads")
Q_LOGGING_CATEGORY(lcOrders, "velcarion.orders")
Q_LOGGING_CATEGORY(lcCheckout, "velcarion.checkout")
Q_LOGGING_CATEGORY(lcUpdate, "velcarion.update")
Q_LOGGING_CATEGORY(lcPlayer, "velcarion.player")
Q_LOGGING_CATEGORY(lcScreens, "velcarion.screens")
Q_LOGGING_CATEGORY(lcNavigation, "velcarion.navigation")

} // namespace velcarion
