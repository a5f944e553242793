# Downloaded-lectures page: the completed downloads, opened or deleted.
list(APPEND APP_SOURCES
  screens/downloaded_lectures/downloads_screen_state.cpp
  screens/downloaded_lectures/downloads_screen_state.h
)
list(APPEND APP_QML
  screens/downloaded_lectures/DownloadsScreen.qml
)
