# Sign-in screen.
list(APPEND APP_SOURCES
  screens/login/login_screen_state.cpp
  screens/login/login_screen_state.h
)
list(APPEND APP_QML
  screens/login/LoginScreen.qml
)
