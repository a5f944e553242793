#include "providers/theme_provider.h"

namespace velcarion {

ThemeProvider::ThemeProvider(QObject *parent) : QObject(parent) {}
Task<void> ThemeProvider::toggleTheme() { co_return; }
void ThemeProvider::toggle() {}
Task<void> ThemeProvider::loadTheme() { co_return; }
ThemeData ThemeProvider::lightTheme() { return {}; }
ThemeData ThemeProvider::darkTheme() { return {}; }
QString ThemeProvider::textFamily() { return {}; }
QString ThemeProvider::iconFamily() { return {}; }

} // namespace velcarion
