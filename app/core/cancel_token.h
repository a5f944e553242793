#pragma once
// A cancel handle shared between whoever starts a request and whoever may stop it. cancel() may be
// called at any time: before the request, while waiting for the head, or while the body streams.

#include <QObject>
#include <QString>

#include <memory>

namespace velcarion {

class CancelToken : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<CancelToken> create() { return std::make_shared<CancelToken>(); }

    // Only the first call counts.
    void cancel(const QString &reason = QStringLiteral("The request was cancelled"));
    bool isCancelled() const { return m_cancelled; }
    QString reason() const { return m_reason; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
    QString m_reason;
};

} // namespace velcarion
