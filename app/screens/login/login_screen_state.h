#pragma once
// The sign-in screen's state: the mode (Google or e-mail), the password's visibility, the typed
// e-mail and password (kept across mode switches), and the two sign-in handlers. A successful
// sign-in starts the curriculum load and replaces the screen by the main navigation; a failure
// repeats the session holder's error text in a snack bar. The loading look and the error box follow
// AuthProvider alone.

#include "engine/task.h"
#include "screens/shared/entry_screen_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class LoginScreenState : public velcarion::EntryScreenState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool showEmailForm READ showEmailForm WRITE setShowEmailForm NOTIFY showEmailFormChanged FINAL)
    Q_PROPERTY(bool obscurePassword READ obscurePassword WRITE setObscurePassword NOTIFY obscurePasswordChanged FINAL)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged FINAL)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged FINAL)
    // A Google sign-in started here is running: it goes on in the browser, and can be cancelled.
    Q_PROPERTY(bool googleWaiting READ googleWaiting NOTIFY googleWaitingChanged FINAL)

public:
    static inline const QString missingFieldsText = QStringLiteral("Please enter both email and password");

    explicit LoginScreenState(QObject *parent = nullptr);
    ~LoginScreenState() override;

    bool showEmailForm() const { return m_showEmailForm; }
    void setShowEmailForm(bool show);
    bool obscurePassword() const { return m_obscurePassword; }
    void setObscurePassword(bool obscure);
    QString email() const { return m_email; }
    void setEmail(const QString &email);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    bool googleWaiting() const { return m_googleWaiting; }

    // The eye button.
    Q_INVOKABLE void togglePasswordVisibility() { setObscurePassword(!m_obscurePassword); }
    // The two sign-in buttons (neither awaited by the view). The e-mail sign-in is also Enter in
    // either field: like its button, it starts nothing while a sign-in runs.
    Q_INVOKABLE void signInWithEmail();
    Q_INVOKABLE void signInWithGoogle() { detach(this, handleGoogleLogin()); }
    // Ends the running Google sign-in as a cancelled account chooser does: no error, no snack bar.
    Q_INVOKABLE void cancelGoogleSignIn();

    Task<void> handleEmailLogin();
    Task<void> handleGoogleLogin();

    // After the first frame: the update check without a screen (not awaited).
    void componentComplete() override;

signals:
    void showEmailFormChanged();
    void obscurePasswordChanged();
    void emailChanged();
    void passwordChanged();
    void googleWaitingChanged();
    // The view takes the keyboard focus away from the fields.
    void focusReleaseRequested();

private:
    // Steps after an awaited sign-in, on a screen still mounted.
    void finishSignIn(bool success);
    void setGoogleWaiting(bool waiting);

    bool m_showEmailForm = false;
    bool m_obscurePassword = true;
    QString m_email;
    QString m_password;
    bool m_googleWaiting = false;
};

} // namespace velcarion
