#pragma once
// The curriculum search's test of one lecture title: the lower-cased title contains the lower-cased
// query, which is not trimmed (a leading blank stays part of it). A query of only blanks is blank:
// every title passes.

#include <QString>
#include <QStringMatcher>

namespace velcarion {

class TitleFilter {
public:
    explicit TitleFilter(const QString &query);

    bool isBlank() const { return m_blank; }
    // Not const: reuses one buffer for the lower-cased titles.
    bool matches(const QString &title);

private:
    bool m_blank;
    QString m_query; // lower-cased
    QStringMatcher m_matcher;
    QString m_buffer;
};

} // namespace velcarion
