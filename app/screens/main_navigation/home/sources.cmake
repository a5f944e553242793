# Home tab: the dashboard and its state.
list(APPEND APP_SOURCES
  screens/main_navigation/home/dashboard_screen_state.cpp
  screens/main_navigation/home/dashboard_screen_state.h
)
list(APPEND APP_QML
  screens/main_navigation/home/DashboardScreen.qml
)
