/*
 * Holds the one process-wide registry, built on first use and kept until exit.
 */
#include "texture_registry.h"

namespace velcarion {

TextureRegistry &TextureRegistry::instance()
{
    static TextureRegistry registry;
    return registry;
}

} // namespace velcarion
