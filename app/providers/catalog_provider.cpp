#include "providers/catalog_provider.h"

#include "services/api_service.h"

namespace velcarion {

CatalogProvider::CatalogProvider(QObject *parent) : QObject(parent)
{
    // The backend client exists from the first holder that needs it.
    ApiService::instance();
}

} // namespace velcarion
