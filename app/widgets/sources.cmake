# Shared QML pieces and the shell overlay.
list(APPEND APP_SOURCES
  widgets/after_first_frame.cpp
  widgets/after_first_frame.h
  widgets/shell_overlay.cpp
  widgets/shell_overlay.h
)
list(APPEND APP_QML
  widgets/MaterialIcon.qml
  widgets/ModalDialog.qml
  widgets/PageBackActions.qml
  widgets/PageTopBar.qml
  widgets/ScreenPalette.qml
  widgets/ShellOverlayHost.qml
  widgets/SnackBarHost.qml
  widgets/UpdateDialog.qml
)
