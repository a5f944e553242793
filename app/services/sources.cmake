# Services: the platform API, downloads, storage, updates and payments.
list(APPEND APP_SOURCES
  services/api_operation.cpp
  services/api_operation.h
  services/api_response.h
  services/api_service.cpp
  services/api_service.h
  services/api_service_auth.cpp
  services/api_service_curriculum.cpp
  services/api_service_download.cpp
  services/api_service_download.h
  services/api_service_notes.cpp
  services/api_service_orders.cpp
  services/device_service.cpp
  services/device_service.h
  services/download_manager.cpp
  services/download_manager.h
  services/in_app_update_service.cpp
  services/in_app_update_service.h
  services/media_library_loader.cpp
  services/media_library_loader.h
  services/razorpay_service.cpp
  services/razorpay_service.h
  services/secure_storage_service.cpp
  services/secure_storage_service.h
)
