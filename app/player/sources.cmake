# Lecture player: libmpv, the video controller and the video item.
list(APPEND APP_SOURCES
  player/media_player.cpp
  player/media_player.h
  player/mpv_library.cpp
  player/mpv_library.h
  player/video_controller.cpp
  player/video_controller.h
  player/video_view.cpp
  player/video_view.h
)
