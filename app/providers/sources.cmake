# State holders owned by VelcarionApp.
list(APPEND APP_SOURCES
  providers/auth_provider.cpp
  providers/auth_provider.h
  providers/catalog_provider.cpp
  providers/catalog_provider.h
  providers/curriculum_provider.cpp
  providers/curriculum_provider.h
  providers/notes_qa_provider.cpp
  providers/notes_qa_provider.h
  providers/notify_if_changed.h
  providers/order_provider.cpp
  providers/order_provider.h
  providers/theme_provider.cpp
  providers/theme_provider.h
)
