# Downloads tab: the module cards with a download control per lecture.
list(APPEND APP_SOURCES
  screens/main_navigation/downloads/course_downloads_screen_state.cpp
  screens/main_navigation/downloads/course_downloads_screen_state.h
)
list(APPEND APP_QML
  screens/main_navigation/downloads/CourseDownloadsScreen.qml
  screens/main_navigation/downloads/DownloadLectureRow.qml
)
