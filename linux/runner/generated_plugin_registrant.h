#pragma once

namespace velcarion {

class PluginRegistry;

// Registers the host's native plugins in their fixed order.
void RegisterGeneratedPlugins(PluginRegistry *registry);

} // namespace velcarion
