# Item models: the holders' lists as views read them.
list(APPEND APP_SOURCES
  listmodels/completed_downloads_model.cpp
  listmodels/completed_downloads_model.h
  listmodels/download_list_model.cpp
  listmodels/download_list_model.h
  listmodels/lecture_download_state.cpp
  listmodels/lecture_download_state.h
  listmodels/lecture_list_model.cpp
  listmodels/lecture_list_model.h
  listmodels/lecture_search_model.cpp
  listmodels/lecture_search_model.h
  listmodels/module_card_list_model.cpp
  listmodels/module_card_list_model.h
  listmodels/module_list_model.cpp
  listmodels/module_list_model.h
  listmodels/module_search_model.cpp
  listmodels/module_search_model.h
  listmodels/note_list_model.h
  listmodels/order_list_model.h
  listmodels/question_list_model.h
  listmodels/record_list_model.h
  listmodels/record_list_models.cpp
  listmodels/row_change.cpp
  listmodels/row_change.h
  listmodels/title_filter.cpp
  listmodels/title_filter.h
)
