#pragma once
// The start sequence behind the splash, started once the splash's first frame is on screen: the
// update check (not awaited); once libmpv is open (the entry opens it after that frame), the
// download manager's initialisation and the session check; then the splash is replaced, for good,
// by the main navigation (with the curriculum load started) or by the sign-in screen.
//
// Should libmpv not open, or the initialisation or the session check fail with an exception, the
// splash stops turning and shows what failed with "Retry", which runs the sequence again.

#include "engine/task.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class Navigator;
class AuthProvider;
class CurriculumProvider;
class DownloadManager;

class SplashScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_MOC_INCLUDE("services/download_manager.h")
    Q_PROPERTY(velcarion::Navigator *navigator MEMBER m_navigator NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::AuthProvider *authProvider MEMBER m_auth NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider MEMBER m_curriculum NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::DownloadManager *downloadManager MEMBER m_downloads NOTIFY inputsChanged REQUIRED FINAL)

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

    void classBegin() override {}
    // Starts the update check and the sequence (neither awaited) after the first frame.
    void componentComplete() override;

signals:
    void inputsChanged();
    void failureTextChanged();

private:
    Task<void> initializeApp();
    void setFailureText(const QString &text);

    Navigator *m_navigator = nullptr;
    AuthProvider *m_auth = nullptr;
    CurriculumProvider *m_curriculum = nullptr;
    DownloadManager *m_downloads = nullptr;
    QString m_failureText;
    bool m_running = false;
};

} // namespace velcarion
