/*
 * Keeps header fields in a list in the order they were added, so repeated names and their order
 * survive. Every lookup and removal compares names case-insensitively, and set and merge put the
 * replacing fields at the end of the list.
 */
#include "engine/http/http_headers.h"

namespace velcarion {

namespace {
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields)
{
    for (const Field &field : fields)
        add(field.first, field.second);
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    // Every field of the name is removed first, so set also moves the name to the end.
    remove(name);
    m_fields.append({name, value});
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &field) { return sameName(field.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    for (const Field &field : m_fields) {
        if (sameName(field.first, name))
            return true;
    }
    return false;
}

QByteArray HttpHeaders::value(const QByteArray &name) const
{
    // The first match in list order wins.
    for (const Field &field : m_fields) {
        if (sameName(field.first, name))
            return field.second;
    }
    return {};
}

void HttpHeaders::merge(const HttpHeaders &other)
{
    // Every name of other is removed before any field is appended, so several fields of one name
    // in other all survive; removing and appending field by field would let a second "Set-Cookie"
    // delete the first one just added.
    for (const Field &field : other.m_fields)
        remove(field.first);
    for (const Field &field : other.m_fields)
        m_fields.append(field);
}

} // namespace velcarion
