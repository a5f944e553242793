# Lecture screen: the video player page, its controls, its three tabs and their states.
list(APPEND APP_SOURCES
  screens/lecture/lecture_form_state.cpp
  screens/lecture/lecture_form_state.h
  screens/lecture/lecture_format.cpp
  screens/lecture/lecture_format.h
  screens/lecture/lecture_system_channels.cpp
  screens/lecture/lecture_system_channels.h
  screens/lecture/player_chip_state.cpp
  screens/lecture/player_chip_state.h
  screens/lecture/speed_control_state.cpp
  screens/lecture/speed_control_state.h
  screens/lecture/video_player_screen_handlers.cpp
  screens/lecture/video_player_screen_properties.cpp
  screens/lecture/video_player_screen_state.cpp
  screens/lecture/video_player_screen_state.h
  screens/lecture/volume_control_state.cpp
  screens/lecture/volume_control_state.h
)
list(APPEND APP_QML
  screens/lecture/AddNoteDialog.qml
  screens/lecture/AskDoubtSheet.qml
  screens/lecture/CardLift.qml
  screens/lecture/DownloadCard.qml
  screens/lecture/EnrolmentPanel.qml
  screens/lecture/ErrorOverlay.qml
  screens/lecture/LectureAppBar.qml
  screens/lecture/LecturePalette.qml
  screens/lecture/NotesTab.qml
  screens/lecture/OverviewTab.qml
  screens/lecture/QaTab.qml
  screens/lecture/SpeedControlButton.qml
  screens/lecture/VideoControls.qml
  screens/lecture/VideoPlayerScreen.qml
  screens/lecture/VolumeControlButton.qml
  screens/lecture/ZoomableVideo.qml
)
