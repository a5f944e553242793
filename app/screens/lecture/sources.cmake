# Lecture screen: the video player page and its state.
list(APPEND APP_SOURCES
  screens/lecture/video_player_screen_state.cpp
  screens/lecture/video_player_screen_state.h
)
list(APPEND APP_QML
  screens/lecture/VideoPlayerScreen.qml
)
