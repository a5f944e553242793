#pragma once
// The product catalogue holder. The store shows fixed products, so its list stays empty and nothing
// reads it; it keeps its place among the holders and brings up the backend client.

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

// An entry of the catalogue; no member is in use.
struct ProductItem {};

class CatalogProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")

public:
    explicit CatalogProvider(QObject *parent = nullptr);

signals:
    void changed();

private:
    QList<ProductItem> m_products;
};

} // namespace velcarion
