# Records: value types read from and written to JSON.
list(APPEND APP_SOURCES
  models/curriculum_response.cpp
  models/curriculum_response.h
  models/download_index.cpp
  models/download_index.h
  models/download_item.cpp
  models/download_item.h
  models/entitlements_model.cpp
  models/entitlements_model.h
  models/module_item.cpp
  models/module_item.h
  models/note_model.cpp
  models/note_model.h
  models/order_model.cpp
  models/order_model.h
  models/qa_answer.cpp
  models/qa_answer.h
  models/qa_question.cpp
  models/qa_question.h
  models/record_json.cpp
  models/record_json.h
  models/user_model.cpp
  models/user_model.h
  models/video_item.cpp
  models/video_item.h
)
