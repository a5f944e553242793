/*
 * Holds the sign-in screen's fields, whose setters emit only on a real change, and runs the two
 * sign-in flows. signInWithEmail starts nothing while AuthProvider is loading and otherwise
 * detaches handleEmailLogin. Both handlers await the provider through whileAlive and pass its
 * result to finishSignIn. On success finishSignIn enters the main navigation; on failure it shows
 * the provider's error text. The Google flow also raises googleWaiting for the length of the
 * await, which is what makes cancelGoogleSignIn do anything.
 */
#include "screens/login/login_screen_state.h"

#include "providers/auth_provider.h"
#include "services/in_app_update_service.h"
#include "widgets/after_first_frame.h"
#include "widgets/shell_overlay.h"

#include <QQuickItem>

namespace velcarion {

LoginScreenState::LoginScreenState(QObject *parent) : EntryScreenState(parent) {}

LoginScreenState::~LoginScreenState() = default;

void LoginScreenState::componentComplete()
{
    // The update check waits for the first frame of the parent item. It is detached under
    // UpdateNotices, so it does not depend on this screen staying alive.
    runAfterFirstFrame(qobject_cast<QQuickItem *>(parent()), this, [] {
        detach(UpdateNotices::instance(), InAppUpdateService::checkForInAppUpdate(nullptr, false));
    });
}

void LoginScreenState::setShowEmailForm(bool show)
{
    if (m_showEmailForm == show)
        return;
    m_showEmailForm = show;
    emit showEmailFormChanged();
}

void LoginScreenState::setObscurePassword(bool obscure)
{
    if (m_obscurePassword == obscure)
        return;
    m_obscurePassword = obscure;
    emit obscurePasswordChanged();
}

void LoginScreenState::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    emit emailChanged();
}

void LoginScreenState::setPassword(const QString &password)
{
    if (m_password == password)
        return;
    m_password = password;
    emit passwordChanged();
}

void LoginScreenState::signInWithEmail()
{
    // A missing provider does not block the call here. Only a provider that reports loading does.
    if (authProvider() && authProvider()->isLoading())
        return;
    detach(this, handleEmailLogin());
}

Task<void> LoginScreenState::handleEmailLogin()
{
    // Both fields are trimmed, so whitespace-only input counts as missing, and a password typed as
    // " pw " is sent as "pw".
    const QString email = m_email.trimmed();
    const QString password = m_password.trimmed();
    if (email.isEmpty() || password.isEmpty()) {
        ShellOverlay::instance()->showSnackBar(missingFieldsText, ShellOverlay::failureColor());
        co_return;
    }
    // Focus is released before the await, so the fields lose the keyboard while the sign-in runs.
    emit focusReleaseRequested();
    finishSignIn(co_await whileAlive(this, authProvider()->loginWithEmail(email, password)));
}

Task<void> LoginScreenState::handleGoogleLogin()
{
    emit focusReleaseRequested();
    // The flag is raised before the await and lowered after it, so cancelGoogleSignIn only reaches
    // the provider while this sign-in is pending.
    setGoogleWaiting(true);
    const bool success = co_await whileAlive(this, authProvider()->loginWithGoogle());
    setGoogleWaiting(false);
    finishSignIn(success);
}

void LoginScreenState::cancelGoogleSignIn()
{
    if (m_googleWaiting)
        authProvider()->cancelGoogleSignIn();
}

void LoginScreenState::setGoogleWaiting(bool waiting)
{
    if (m_googleWaiting == waiting)
        return;
    m_googleWaiting = waiting;
    emit googleWaitingChanged();
}

void LoginScreenState::finishSignIn(bool success)
{
    if (success) {
        enterMainNavigation();
        return;
    }
    // An absent or empty error message shows no snack bar. This covers a cancelled chooser.
    if (const auto &error = authProvider()->errorMessage(); error && !error->isEmpty())
        ShellOverlay::instance()->showSnackBar(*error, ShellOverlay::failureColor());
}

} // namespace velcarion
