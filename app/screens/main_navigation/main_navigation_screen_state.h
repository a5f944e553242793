#pragma once
// The frame of a signed-in student: which of the five tabs is shown, the user block's texts, the
// back handling (back to Home first, then the exit dialog) and closing the application. The view
// builds only the selected tab and picks the side rail (width >= 768) or the bottom bar.

#include "engine/task.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class AuthProvider;
class ThemeProvider;

// The five navigation entries, in tab order: label, icon, selected icon (Material icon names).
class NavItemModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Read it from MainNavigationScreenState")

public:
    enum Role { LabelRole = Qt::UserRole + 1, IconRole, SelectedIconRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class MainNavigationScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/theme_provider.h")
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::ThemeProvider *themeProvider MEMBER m_theme NOTIFY inputsChanged REQUIRED FINAL)

    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedIndexChanged FINAL)
    Q_PROPERTY(velcarion::NavItemModel *navItems READ navItems CONSTANT FINAL)
    // The user block: the avatar's letter, the name line and the e-mail line.
    Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY userChanged FINAL)
    Q_PROPERTY(QString userName READ userName NOTIFY userChanged FINAL)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userChanged FINAL)
    // The rail's badge (its own text, not the update check's version).
    Q_PROPERTY(QString badgeText READ badgeText CONSTANT FINAL)
    Q_PROPERTY(int wideLayoutMinWidth READ wideLayoutMinWidth CONSTANT FINAL)

public:
    static constexpr int tabCount = 5;

    explicit MainNavigationScreenState(QObject *parent = nullptr);
    ~MainNavigationScreenState() override;

    AuthProvider *authProvider() const { return m_auth; }
    void setAuthProvider(AuthProvider *auth);

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    NavItemModel *navItems() { return &m_navItems; }
    QString avatarLetter() const;
    QString userName() const;
    QString userEmail() const;
    static QString badgeText() { return QStringLiteral("v1.0.09 Desktop"); }
    static int wideLayoutMinWidth() { return 768; }

    // The Home tab's tab switch: indices outside 0..4 are ignored.
    Q_INVOKABLE void switchTab(int index);
    // A back request (Escape, Alt+Left, the mouse's back button): Home first, then the exit dialog.
    Q_INVOKABLE void handleBack();
    // The exit dialog's answer: true closes the application, anything else leaves everything.
    Q_INVOKABLE void exitDialogAnswered(const QVariant &answer);
    Q_INVOKABLE void toggleTheme();

    void classBegin() override {}
    // After the first frame: the update check with this screen as its context (not awaited).
    void componentComplete() override;

signals:
    void inputsChanged();
    void selectedIndexChanged();
    void userChanged();
    void exitConfirmationRequested();

private:
    AuthProvider *m_auth = nullptr;
    ThemeProvider *m_theme = nullptr;
    int m_selectedIndex = 0;
    NavItemModel m_navItems;
    QMetaObject::Connection m_authConnection;
};

} // namespace velcarion
