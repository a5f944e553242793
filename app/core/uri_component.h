#pragma once
// Percent-encoding of one URI component as web pages do it (RFC 2396): the text's UTF-8 bytes are
// written as "%" and two upper-case hex digits, except letters, digits and - _ . ! ~ * ' ( ).
// Used for the query values of the web checkout addresses.

#include <QString>

namespace velcarion {

QString encodeUriComponent(const QString &value);

} // namespace velcarion
