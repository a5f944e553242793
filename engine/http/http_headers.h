#pragma once
// An ordered list of HTTP header fields whose names compare case-insensitively.

#include <QByteArray>
#include <QList>
#include <QPair>

namespace velcarion {

class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces every field of that name (or adds one).
    void set(const QByteArray &name, const QByteArray &value);
    // Adds a field, keeping earlier ones of the same name.
    void add(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    // The first value of that name, or an empty array.
    QByteArray value(const QByteArray &name) const;
    // Merges other into this: each name of other replaces the fields of that name here.
    void merge(const HttpHeaders &other);

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QList<Field> m_fields;
};

} // namespace velcarion
