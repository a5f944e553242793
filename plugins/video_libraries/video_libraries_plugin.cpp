#include "plugins/video_libraries/video_libraries_plugin.h"
