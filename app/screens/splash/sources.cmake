# Splash screen.
list(APPEND APP_QML
  screens/splash/SplashScreen.qml
)
