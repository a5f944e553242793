#pragma once
// The start sequence behind the splash, started once the splash's first frame is on screen: the
// update check (not awaited); once libmpv is open (the entry opens it after that frame), the
// download manager's initialisation and the session check; then the splash is replaced, for good,
// by the main navigation (with the curriculum load started) or by the sign-in screen.
//
// Once the session is known, the captured payments an earlier run kept (and the checkouts it left
// open) are taken up again, not awaited.
//
// Should libmpv not open, or the initialisation or the session check fail with an exception, the
// splash stops turning and shows what failed with "Retry", which runs the sequence again.

#include "engine/task.h"
#include "screens/shared/entry_screen_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DownloadManager;
class PaymentConfirmations;

class SplashScreenState : public velcarion::EntryScreenState {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("services/download_manager.h")
    Q_PROPERTY(velcarion::DownloadManager *downloadManager MEMBER m_downloads NOTIFY inputsChanged REQUIRED FINAL)
    Q_MOC_INCLUDE("services/payment_confirmations.h")
    // When given, resumed once the session is known.
    Q_PROPERTY(velcarion::PaymentConfirmations *paymentConfirmations MEMBER m_payments NOTIFY inputsChanged FINAL)

    // What made the start fail ("" while it runs or once it succeeded).
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY failureTextChanged FINAL)

public:
    explicit SplashScreenState(QObject *parent = nullptr);
    ~SplashScreenState() override;

    QString failureText() const { return m_failureText; }
    bool failed() const { return !m_failureText.isEmpty(); }

    // Runs the sequence again after a failure (from the download manager's initialisation on).
    Q_INVOKABLE void retry();

    // Starts the update check and the sequence (neither awaited) after the first frame.
    void componentComplete() override;

signals:
    void failureTextChanged();

private:
    Task<void> initializeApp();
    void setFailureText(const QString &text);

    DownloadManager *m_downloads = nullptr;
    PaymentConfirmations *m_payments = nullptr;
    QString m_failureText;
    bool m_running = false;
};

} // namespace velcarion
