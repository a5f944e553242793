# Core: HTTP client, cancellation, settings, logging categories.
list(APPEND APP_SOURCES
  core/cancel_token.cpp
  core/cancel_token.h
  core/file_writer.cpp
  core/file_writer.h
  core/http_body_stream.cpp
  core/http_body_stream.h
  core/http_client.cpp
  core/http_client.h
  core/http_exception.cpp
  core/http_exception.h
  core/http_types.cpp
  core/http_types.h
  core/json.h
  core/logging.cpp
  core/logging.h
  core/money.cpp
  core/money.h
  core/network_failure.h
  core/settings.cpp
  core/settings.h
  core/uri_component.cpp
  core/uri_component.h
)
