# Shared QML pieces and the shell overlay.
list(APPEND APP_SOURCES
  widgets/shell_overlay.cpp
  widgets/shell_overlay.h
)
list(APPEND APP_QML
  widgets/ModalDialog.qml
  widgets/ShellOverlayHost.qml
  widgets/SnackBarHost.qml
  widgets/UpdateDialog.qml
)
