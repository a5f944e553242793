#include "listmodels/title_filter.h"

namespace velcarion {

TitleFilter::TitleFilter(const QString &query)
    : m_blank(query.trimmed().isEmpty()), m_query(query.toLower()), m_matcher(m_query)
{
}

bool TitleFilter::matches(const QString &title)
{
    if (m_blank)
        return true;
    // ASCII titles, the usual case, are lower-cased into the reused buffer, which gives the same text
    // as toLower() without an allocation per title; any other title goes through toLower().
    const qsizetype length = title.size();
    if (m_buffer.capacity() < length)
        m_buffer.reserve(length * 2);
    m_buffer.resize(length);
    const char16_t *from = reinterpret_cast<const char16_t *>(title.constData());
    char16_t *to = reinterpret_cast<char16_t *>(m_buffer.data());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = from[i];
        if (c >= 0x80)
            return title.toLower().contains(m_query);
        to[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
    }
    return m_matcher.indexIn(QStringView(m_buffer)) >= 0;
}

} // namespace velcarion
