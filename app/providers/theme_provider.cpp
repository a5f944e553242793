/*
 * Holds the app's dark or light mode, the two fixed colour sets theme() chooses between, and the
 * font family names. The mode starts Dark. loadTheme is started from the constructor and replaces
 * the mode only after the storage read, and also after the first frame when an engine with a root
 * item exists. toggleTheme writes each new mode to storage. tell() emits themeModeChanged only
 * when the mode differs from the last one emitted, then always emits changed().
 */
#include "providers/theme_provider.h"

#include "engine/engine_view_controller.h"
#include "platform/font_source.h"
#include "services/secure_storage_service.h"

namespace velcarion {

namespace {
const QString themeKey = QStringLiteral("app_theme_mode");

// QColor::fromRgba reads the value as 0xAARRGGBB, with alpha in the top byte.
QColor argb(quint32 value) { return QColor::fromRgba(value); }
} // namespace

ThemeProvider::ThemeProvider(QObject *parent) : QObject(parent)
{
    // A constructor cannot await, so the stored mode reaches listeners later through
    // themeModeChanged.
    detach(this, loadTheme());
}

Task<void> ThemeProvider::loadTheme()
{
    const std::optional<QString> stored = co_await SecureStorageService::read(themeKey);
    // The stored mode applies from the second frame on: the first frame is always dark.
    if (EngineViewController *engine = EngineViewController::current(); engine && engine->rootItem())
        co_await engine->firstFrame();
    // Any value other than exactly "light", and no entry at all, gives Dark.
    m_themeMode = (stored && *stored == QLatin1String("light")) ? Light : Dark;
    tell();
}

Task<void> ThemeProvider::toggleTheme()
{
    if (m_themeMode == Dark) {
        // The mode changes before the write is awaited, so theme() already reports it while
        // listeners are told only after the write. If the write throws, tell() is not reached.
        m_themeMode = Light;
        co_await SecureStorageService::write(themeKey, QStringLiteral("light"));
    } else {
        m_themeMode = Dark;
        co_await SecureStorageService::write(themeKey, QStringLiteral("dark"));
    }
    tell();
}

void ThemeProvider::tell()
{
    // m_toldMode also starts Dark, so loading a stored dark mode emits only changed().
    if (m_themeMode != m_toldMode) {
        m_toldMode = m_themeMode;
        emit themeModeChanged();
    }
    emit changed();
}

void ThemeProvider::toggle() { detach(this, toggleTheme()); }

ThemeData ThemeProvider::lightTheme()
{
    ThemeData t;
    t.dark = false;
    t.primary = argb(0xFF00C853);
    t.scaffoldBackground = argb(0xFFF6F8FA);
    t.onPrimary = argb(0xFFFFFFFF);
    t.secondary = argb(0xFF009624);
    t.onSecondary = argb(0xFF000000);
    t.error = argb(0xFFFF5252);
    t.onError = argb(0xFFFFFFFF);
    t.surface = argb(0xFFFFFFFF);
    t.onSurface = argb(0xFF1F2328);
    t.background = argb(0xFFFFFFFF);
    t.onBackground = argb(0xFF000000);
    t.card = argb(0xFFFFFFFF);
    t.cardElevation = 1;
    t.cardShadow = argb(0x0F000000); // black at 6 %
    t.cardRadius = 12;
    t.cardBorder = argb(0xFFD0D7DE);
    t.cardBorderWidth = 0.8;
    t.appBarBackground = argb(0xFFFFFFFF);
    t.appBarForeground = argb(0xFF1F2328);
    t.appBarElevation = 0.5;
    t.divider = argb(0xFFD0D7DE);
    return t;
}

// Built anew on each call; theme() calls it on every read.
ThemeData ThemeProvider::darkTheme()
{
    ThemeData t;
    t.dark = true;
    t.primary = argb(0xFF00C853);
    t.scaffoldBackground = argb(0xFF0D1117);
    t.onPrimary = argb(0xFF000000);
    t.secondary = argb(0xFF00E676);
    t.onSecondary = argb(0xFF000000);
    t.error = argb(0xFFFF5252);
    t.onError = argb(0xFF000000);
    t.surface = argb(0xFF161B22);
    t.onSurface = argb(0xFFFFFFFF);
    t.background = argb(0xFF121212);
    t.onBackground = argb(0xFFFFFFFF);
    t.card = argb(0xFF161B22);
    t.cardElevation = 0;
    t.cardShadow = argb(0xFF000000);
    t.cardRadius = 12;
    t.cardBorder = argb(0xFF30363D);
    t.cardBorderWidth = 0.8;
    t.appBarBackground = argb(0xFF161B22);
    t.appBarForeground = argb(0xFFFFFFFF);
    t.appBarElevation = 0;
    t.divider = argb(0xFF30363D);
    return t;
}

QString ThemeProvider::textFamily() { return FontSource::textFamily(); }
QString ThemeProvider::iconFamily() { return FontSource::iconFamily(); }

} // namespace velcarion
