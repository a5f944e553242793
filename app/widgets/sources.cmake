# Shared QML pieces and the shell overlay.
list(APPEND APP_SOURCES
  widgets/after_first_frame.cpp
  widgets/after_first_frame.h
  widgets/drm_watermark_state.cpp
  widgets/drm_watermark_state.h
  widgets/gliding_picture.cpp
  widgets/gliding_picture.h
  widgets/shell_overlay.cpp
  widgets/shell_overlay.h
)
list(APPEND APP_QML
  widgets/DrmWatermark.qml
  widgets/MaterialIcon.qml
  widgets/ModalDialog.qml
  widgets/PageBackActions.qml
  widgets/PageTopBar.qml
  widgets/ScreenPalette.qml
  widgets/ShellOverlayHost.qml
  widgets/SnackBarHost.qml
  widgets/UpdateDialog.qml
  widgets/CardShadow.qml
  widgets/CurriculumErrorPanel.qml
  widgets/CurriculumListHead.qml
  widgets/CurriculumSearchField.qml
  widgets/EnrolmentBanner.qml
  widgets/EnrolmentDialog.qml
  widgets/IconLabel.qml
  widgets/ModuleCardHeader.qml
  widgets/ProgressRing.qml
)
