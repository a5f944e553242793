#pragma once
// The student's dark or light theme choice, remembered in the encrypted entry "app_theme_mode",
// and the two theme definitions.

#include "engine/task.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

// One theme definition: the colours the shell and the Material style take.
class ThemeData {
    Q_GADGET
    QML_VALUE_TYPE(themeData)
    Q_PROPERTY(bool dark MEMBER dark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor scaffoldBackground MEMBER scaffoldBackground CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor onBackground MEMBER onBackground CONSTANT)
    Q_PROPERTY(QColor card MEMBER card CONSTANT)
    Q_PROPERTY(qreal cardElevation MEMBER cardElevation CONSTANT)
    Q_PROPERTY(QColor cardShadow MEMBER cardShadow CONSTANT)
    Q_PROPERTY(qreal cardRadius MEMBER cardRadius CONSTANT)
    Q_PROPERTY(QColor cardBorder MEMBER cardBorder CONSTANT)
    Q_PROPERTY(qreal cardBorderWidth MEMBER cardBorderWidth CONSTANT)
    Q_PROPERTY(QColor appBarBackground MEMBER appBarBackground CONSTANT)
    Q_PROPERTY(QColor appBarForeground MEMBER appBarForeground CONSTANT)
    Q_PROPERTY(qreal appBarElevation MEMBER appBarElevation CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
public:
    bool dark = true;
    QColor primary, scaffoldBackground, onPrimary, secondary, onSecondary, error, onError, surface, onSurface,
        background, onBackground, card;
    qreal cardElevation = 0;
    QColor cardShadow;
    qreal cardRadius = 12;
    QColor cardBorder;
    qreal cardBorderWidth = 0.8;
    QColor appBarBackground, appBarForeground;
    qreal appBarElevation = 0;
    QColor divider;
};

class ThemeProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from VelcarionApp")
    // The three change together.
    Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY themeModeChanged FINAL)
    Q_PROPERTY(bool isDark READ isDark NOTIFY themeModeChanged FINAL)
    Q_PROPERTY(velcarion::ThemeData theme READ theme NOTIFY themeModeChanged FINAL)
    Q_PROPERTY(velcarion::ThemeData lightTheme READ lightTheme CONSTANT)
    Q_PROPERTY(velcarion::ThemeData darkTheme READ darkTheme CONSTANT)
    // Inter when the system has it, else the default family; the Material icon font by ligature name.
    Q_PROPERTY(QString textFamily READ textFamily CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

public:
    enum ThemeMode { Dark, Light };
    Q_ENUM(ThemeMode)

    // Dark at creation; starts loading the stored mode without waiting for it.
    explicit ThemeProvider(QObject *parent = nullptr);

    ThemeMode themeMode() const { return m_themeMode; }
    bool isDark() const { return m_themeMode == Dark; }
    ThemeData theme() const { return isDark() ? darkTheme() : lightTheme(); }

    // Flips the mode, stores it, then tells listeners. Store failures reach the caller.
    Task<void> toggleTheme();
    // For views: starts toggleTheme without awaiting it.
    Q_INVOKABLE void toggle();

    static ThemeData lightTheme();
    static ThemeData darkTheme();

    static QString textFamily();
    static QString iconFamily();

signals:
    // After every change, for C++ listeners that want to hear of any.
    void changed();
    void themeModeChanged();

private:
    Task<void> loadTheme();

    // Tells the listeners.
    void tell();

    ThemeMode m_themeMode = Dark;
    ThemeMode m_toldMode = Dark;
};

} // namespace velcarion
