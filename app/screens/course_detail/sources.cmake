# Course detail: the sales and enrolment page, its plans and its state.
list(APPEND APP_SOURCES
  screens/course_detail/masterclass_detail_screen_state.cpp
  screens/course_detail/masterclass_detail_screen_state.h
  screens/course_detail/plan_list_model.cpp
  screens/course_detail/plan_list_model.h
)
list(APPEND APP_QML
  screens/course_detail/CurriculumOverviewModel.qml
  screens/course_detail/MasterclassDetailScreen.qml
  screens/course_detail/ModuleRow.qml
  screens/course_detail/PlanCard.qml
)
