#pragma once
// The moving account text over the lecture video: one line that jumps to a random place every 3 s
// (and right after the area has changed size), within bounds taken from the area it covers. Each
// overlay has its own timer, generator and position; it starts at (30, 30).

#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DrmWatermarkState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    // text, or the fallback setting when text is empty.
    Q_PROPERTY(QString displayText READ displayText NOTIFY textChanged FINAL)
    Q_PROPERTY(double left READ left NOTIFY positionChanged FINAL)
    Q_PROPERTY(double top READ top NOTIFY positionChanged FINAL)

public:
    static constexpr int movePeriodMs = 3000;

    explicit DrmWatermarkState(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString displayText() const;
    double left() const { return m_left; }
    double top() const { return m_top; }
    double lastWidth() const { return m_lastWidth; }
    double lastHeight() const { return m_lastHeight; }

    // The area the overlay covers, as laid out. A new positive size is recorded at once; the move it
    // causes waits for the current frame to end.
    Q_INVOKABLE void setAreaSize(double width, double height);
    // A new random place within the recorded area; nothing when the area is too small.
    Q_INVOKABLE void randomizePosition();

signals:
    void textChanged();
    void positionChanged();

private:
    QString m_text;
    QTimer m_timer;
    QRandomGenerator m_random;
    double m_top = 30;
    double m_left = 30;
    double m_lastWidth = 300;
    double m_lastHeight = 200;
};

} // namespace velcarion
