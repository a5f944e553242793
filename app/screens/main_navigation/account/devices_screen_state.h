#pragma once
// The Account tab: the profile and validity cards from the session holder, the theme switch, the
// downloaded-lectures page, the support and account-deletion pages, the update check on request,
// sign-out and the version line. It loads nothing itself.

#include "engine/task.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class Navigator;
class AuthProvider;
class ThemeProvider;

class DevicesScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/theme_provider.h")
    Q_PROPERTY(velcarion::Navigator *navigator MEMBER m_navigator NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::ThemeProvider *themeProvider MEMBER m_theme NOTIFY inputsChanged REQUIRED FINAL)

    // Profile card.
    Q_PROPERTY(QString initial READ initial NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QUrl pictureUrl READ pictureUrl NOTIFY sessionChanged FINAL) // empty: show the initial
    Q_PROPERTY(QString nameLine READ nameLine NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString emailLine READ emailLine NOTIFY sessionChanged FINAL)
    Q_PROPERTY(bool hasMobile READ hasMobile NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString mobileLine READ mobileLine NOTIFY sessionChanged FINAL)
    // Validity card.
    Q_PROPERTY(bool courseAccessActive READ courseAccessActive NOTIFY sessionChanged FINAL)
    Q_PROPERTY(bool offlineUnlocked READ offlineUnlocked NOTIFY sessionChanged FINAL)
    Q_PROPERTY(bool hasExpiryRow READ hasExpiryRow NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY sessionChanged FINAL)
    // Link tiles and the version line.
    Q_PROPERTY(QString supportSubtitle READ supportSubtitle CONSTANT FINAL)
    Q_PROPERTY(QString updatesSubtitle READ updatesSubtitle CONSTANT FINAL)
    Q_PROPERTY(QString versionText READ versionText CONSTANT FINAL)

public:
    static inline const QString signOutFailedText =
        QStringLiteral("Could not sign out: your session could not be removed from this computer. Please try again.");

    explicit DevicesScreenState(QObject *parent = nullptr);
    ~DevicesScreenState() override;

    AuthProvider *authProvider() const { return m_auth; }
    void setAuthProvider(AuthProvider *auth);

    QString initial() const;
    QUrl pictureUrl() const;
    QString nameLine() const;
    QString emailLine() const;
    bool hasMobile() const;
    QString mobileLine() const;
    bool courseAccessActive() const;
    bool offlineUnlocked() const;
    bool hasExpiryRow() const;
    QString expiryText() const;
    static QString supportSubtitle();
    static QString updatesSubtitle();
    static QString versionText();

    Q_INVOKABLE void toggleTheme();
    Q_INVOKABLE void openDownloadedLectures();
    Q_INVOKABLE void openSupport() { detach(this, openSupportPage()); }
    Q_INVOKABLE void checkForUpdates();
    // The deletion dialog's "Request Deletion" (the dialog has closed already).
    Q_INVOKABLE void requestDeletion() { detach(this, openDeletionPage()); }
    Q_INVOKABLE void signOut() { detach(this, signOutOfAccount()); }

    Task<void> openSupportPage();
    Task<void> openDeletionPage();
    // Awaits the logout; a failure stays on the tab with a snack bar (the root routes a signed-out student).
    Task<void> signOutOfAccount();

signals:
    void inputsChanged();
    void sessionChanged();

private:
    Navigator *m_navigator = nullptr;
    AuthProvider *m_auth = nullptr;
    ThemeProvider *m_theme = nullptr;
    QMetaObject::Connection m_userConnection;
    QMetaObject::Connection m_entitlementsConnection;
};

} // namespace velcarion
