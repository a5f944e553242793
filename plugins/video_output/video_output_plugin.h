#pragma once
// The video-output channel: one output per player handle.
//   "create"  {handle}                 -> {textureId, width, height, api}  once mpv's render context exists
//   "resize"  {textureId, width, height} -> {textureId, width, height}
//   "dispose" {textureId}               -> null once the render context is freed (before the handle may go)
// textureId names the output in the engine's TextureRegistry, where the application's view finds it.

namespace velcarion {

class PluginRegistrar;

class VideoOutputPlugin {
public:
    static constexpr const char *className = "VideoOutputPlugin";
    static void registerWithRegistrar(PluginRegistrar *registrar);
};

} // namespace velcarion
