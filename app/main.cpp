#include <QtGlobal>

// Entry of the application library; the engine resolves it by name after loading the library.
extern "C" Q_DECL_EXPORT void velcarion_app_main() {}
