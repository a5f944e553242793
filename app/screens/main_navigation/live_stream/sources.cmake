# Live Stream tab: the module cards whose lectures stream.
list(APPEND APP_SOURCES
  screens/main_navigation/live_stream/online_stream_screen_state.cpp
  screens/main_navigation/live_stream/online_stream_screen_state.h
)
list(APPEND APP_QML
  screens/main_navigation/live_stream/OnlineStreamScreen.qml
  screens/main_navigation/live_stream/StreamLectureRow.qml
)
