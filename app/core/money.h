#pragma once
// How the app writes an amount of money: rupees, no decimals, no digit grouping ("₹2450").

#include <QString>

namespace velcarion {

QString rupeeText(double rupees);

} // namespace velcarion
