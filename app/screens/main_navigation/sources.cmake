# Main navigation: the frame of the five tabs (the tabs' own folders have their own lists).
list(APPEND APP_SOURCES
  screens/main_navigation/main_navigation_screen_state.cpp
  screens/main_navigation/main_navigation_screen_state.h
  screens/main_navigation/user_initial.h
)
list(APPEND APP_QML
  screens/main_navigation/ExitDialog.qml
  screens/main_navigation/MainNavigationScreen.qml
  screens/main_navigation/MainNavigationTabs.qml
  screens/main_navigation/TabHeader.qml
  screens/main_navigation/TabPlaceholder.qml
)
