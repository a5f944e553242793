# Navigation: the route stack, route names and the route table the shell's StackView uses.
list(APPEND APP_SOURCES
  navigation/navigator.cpp
  navigation/navigator.h
  navigation/routes.h
)
list(APPEND APP_QML
  navigation/RouteTable.qml
)
