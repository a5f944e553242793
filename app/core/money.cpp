/*
 * Formats an amount as whole rupees: 2450.4 gives "₹2450".
 */
#include "core/money.h"

namespace velcarion {

QString rupeeText(double rupees) { return QStringLiteral("₹") + QString::number(rupees, 'f', 0); }

} // namespace velcarion
