# Platform layer: our own pieces for what the desktop does not provide.
list(APPEND APP_SOURCES
  platform/checkout_component.cpp
  platform/checkout_component.h
  platform/device_info_query.cpp
  platform/device_info_query.h
  platform/documents_folder.cpp
  platform/documents_folder.h
  platform/font_source.cpp
  platform/font_source.h
  platform/google_sign_in.cpp
  platform/google_sign_in.h
  platform/preferences_store.cpp
  platform/preferences_store.h
  platform/url_launcher.cpp
  platform/url_launcher.h
  platform/wakelock.cpp
  platform/wakelock.h
)
