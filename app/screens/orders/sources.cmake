# Orders: the orders page, its order tile and tracker, and its state.
list(APPEND APP_SOURCES
  screens/orders/orders_screen_state.cpp
  screens/orders/orders_screen_state.h
)
list(APPEND APP_QML
  screens/orders/OrderTile.qml
  screens/orders/OrderTracker.qml
  screens/orders/OrdersScreen.qml
)
