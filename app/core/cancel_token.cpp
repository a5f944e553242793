/*
 * Marks the token cancelled once, keeps the first reason, then emits cancelled().
 */
#include "core/cancel_token.h"

namespace velcarion {

void CancelToken::cancel(const QString &reason)
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    emit cancelled();
}

} // namespace velcarion
