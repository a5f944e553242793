# Splash screen and the start sequence.
list(APPEND APP_SOURCES
  screens/splash/splash_screen_state.cpp
  screens/splash/splash_screen_state.h
)
list(APPEND APP_QML
  screens/splash/SplashScreen.qml
)
