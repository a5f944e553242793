#include "screens/splash/splash_screen_state.h"

#include "core/logging.h"
#include "navigation/navigator.h"
#include "services/payment_confirmations.h"
#include "navigation/routes.h"
#include "providers/auth_provider.h"
#include "services/download_manager.h"
#include "services/in_app_update_service.h"
#include "services/media_library_loader.h"
#include "widgets/after_first_frame.h"

#include <QQuickItem>

namespace velcarion {

SplashScreenState::SplashScreenState(QObject *parent) : EntryScreenState(parent) {}

SplashScreenState::~SplashScreenState() = default;

void SplashScreenState::componentComplete()
{
    // The splash is drawn before anything else starts, so a person sees it at once.
    runAfterFirstFrame(qobject_cast<QQuickItem *>(parent()), this, [this] {
        // Runs alongside the sequence; without a screen it only fetches and logs.
        detach(this, InAppUpdateService::checkForInAppUpdate(nullptr, false));
        detach(this, initializeApp());
    });
}

void SplashScreenState::retry()
{
    if (m_running)
        return;
    detach(this, initializeApp());
}

void SplashScreenState::setFailureText(const QString &text)
{
    if (m_failureText == text)
        return;
    m_failureText = text;
    emit failureTextChanged();
}

Task<void> SplashScreenState::initializeApp()
{
    m_running = true;
    setFailureText(QString());
    AuthProvider *auth = authProvider();
    bool signedIn = false;
    QString failure;
    try {
        // Opened by the entry after the first frame: without it the sequence goes no further.
        co_await MediaLibraryLoader::load();
        co_await m_downloads->init();
        signedIn = co_await auth->checkAuthSession();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        if (failure.isEmpty())
            failure = QStringLiteral("Unknown error");
    }
    m_running = false;
    // Signed in or not: a kept payment waits for its account, a saved checkout's page for this run.
    if (m_payments && failure.isEmpty())
        detach(m_payments, m_payments->resume());
    if (!failure.isEmpty()) {
        qCDebug(lcScreens).noquote() << "[SplashScreen] Start failed:" << failure;
        setFailureText(failure);
        co_return;
    }
    if (signedIn)
        enterMainNavigation();
    else
        navigator()->replace(routes::login);
}

} // namespace velcarion
