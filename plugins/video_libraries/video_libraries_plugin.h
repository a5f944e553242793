#pragma once
// Slot 3 of the host: the media libraries (libmpv and what it brings) come from the system's packages;
// the host asks for a registrar under this class name and registers nothing with it.

namespace velcarion {

class VideoLibrariesPlugin {
public:
    static constexpr const char *className = "VideoLibrariesPlugin";
};

} // namespace velcarion
