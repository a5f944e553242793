# Shared screen code: the state bases of the course screens and their curriculum tabs, and of the
# splash and the sign-in screen; the way screens open a page in the browser.
list(APPEND APP_SOURCES
  screens/shared/course_screen_state.cpp
  screens/shared/course_screen_state.h
  screens/shared/curriculum_screen_state.cpp
  screens/shared/curriculum_screen_state.h
  screens/shared/curriculum_tab_state.cpp
  screens/shared/curriculum_tab_state.h
  screens/shared/entry_screen_state.cpp
  screens/shared/entry_screen_state.h
  screens/shared/open_in_browser.cpp
  screens/shared/open_in_browser.h
)
