# Store tab.
list(APPEND APP_SOURCES
  screens/main_navigation/store/shop_screen_state.cpp
  screens/main_navigation/store/shop_screen_state.h
)
list(APPEND APP_QML
  screens/main_navigation/store/ShopScreen.qml
)
