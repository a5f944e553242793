/*
 * Moves the watermark line to a random place within the last recorded area, on a repeating timer
 * started in the constructor and once after each new area size.
 */
#include "widgets/drm_watermark_state.h"

#include "core/settings.h"

#include <QMetaObject>

#include <algorithm>

namespace velcarion {

DrmWatermarkState::DrmWatermarkState(QObject *parent)
    : QObject(parent), m_random(QRandomGenerator::securelySeeded())
{
    m_timer.setInterval(movePeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &DrmWatermarkState::randomizePosition);
    m_timer.start();
}

void DrmWatermarkState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

QString DrmWatermarkState::displayText() const
{
    return m_text.isEmpty() ? Settings::get().watermarkFallbackText : m_text;
}

void DrmWatermarkState::setAreaSize(double width, double height)
{
    // Non-positive or unchanged sizes are ignored, so repeated layout passes with the same size do
    // not move the text.
    if (width <= 0 || height <= 0 || (width == m_lastWidth && height == m_lastHeight))
        return;
    m_lastWidth = width;
    m_lastHeight = height;
    // After the frame being laid out, never during it; dropped with the overlay.
    QMetaObject::invokeMethod(this, &DrmWatermarkState::randomizePosition, Qt::QueuedConnection);
}

void DrmWatermarkState::randomizePosition()
{
    // An area of 120 by 60 or less keeps the text where it is.
    if (m_lastWidth <= 120 || m_lastHeight <= 60)
        return;
    const double r1 = m_random.generateDouble();
    // Example: width 800 gives left in [16, 496); any width under 330 uses a span of 10, so left
    // stays in [16, 26).
    m_left = r1 * std::max(m_lastWidth - 320, 10.0) + 16;
    const double r2 = m_random.generateDouble();
    m_top = r2 * std::max(m_lastHeight - 60, 10.0) + 20;
    emit positionChanged();
}

} // namespace velcarion
