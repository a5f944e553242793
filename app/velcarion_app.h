#pragma once
// The app root: the holder scope of the seven state holders and the app shell (AppShell.qml).
//
// Holder scope. The holders sit in this fixed order, outermost first; each is created the first
// time anything reads it (never when the root is built) and lives, as a child of the root, until
// the root is destroyed:
//   1 ThemeProvider  2 AuthProvider  3 CurriculumProvider  4 DownloadManager (the process-wide
//   DownloadManager::instance(), never a second one)  5 NotesQaProvider  6 CatalogProvider  7 OrderProvider
//
// Reading a holder:
//   C++ (screen states):  VelcarionApp::instance()->authProvider()
//   QML views:            import Velcarion ... VelcarionApp.authProvider.user   (a QML singleton;
//                         bindings on its holders' properties are the reads that listen)
//
// Adding a holder (its class is a QObject with a constructor taking `QObject *parent`, QML_ELEMENT +
// QML_UNCREATABLE so views see its properties):
//   1. here: uncomment its two lines (Q_MOC_INCLUDE and Q_PROPERTY) below;
//   2. velcarion_app.cpp: include its header and replace `return nullptr;` in its accessor by
//      `return holder<AuthProvider>(Slot::Auth);` (DownloadManager: `return &DownloadManager::instance();`
//      or whatever its single-instance accessor gives).
// ThemeProvider is the worked example.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <array>

class QQmlEngine;
class QJSEngine;

namespace velcarion {

class ThemeProvider;
class AuthProvider;
class CurriculumProvider;
class DownloadManager;
class NotesQaProvider;
class CatalogProvider;
class OrderProvider;
class Navigator;
class PaymentConfirmations;

class VelcarionApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_MOC_INCLUDE("providers/theme_provider.h")
    Q_PROPERTY(velcarion::ThemeProvider *themeProvider READ themeProvider CONSTANT)
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider CONSTANT)
    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider READ curriculumProvider CONSTANT)
    Q_MOC_INCLUDE("services/download_manager.h")
    Q_PROPERTY(velcarion::DownloadManager *downloadManager READ downloadManager CONSTANT)
    Q_MOC_INCLUDE("providers/notes_qa_provider.h")
    Q_PROPERTY(velcarion::NotesQaProvider *notesQaProvider READ notesQaProvider CONSTANT)
    Q_MOC_INCLUDE("providers/catalog_provider.h")
    Q_PROPERTY(velcarion::CatalogProvider *catalogProvider READ catalogProvider CONSTANT)
    Q_MOC_INCLUDE("providers/order_provider.h")
    Q_PROPERTY(velcarion::OrderProvider *orderProvider READ orderProvider CONSTANT)

    // The captured payments that wait for the backend (made with the orders holder on first read).
    Q_MOC_INCLUDE("services/payment_confirmations.h")
    Q_PROPERTY(velcarion::PaymentConfirmations *paymentConfirmations READ paymentConfirmations CONSTANT)

    // The page stack screen states ask for route changes on (the shell's StackView carries them out).
    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_PROPERTY(velcarion::Navigator *navigator READ navigator CONSTANT)

    // The app shell's fixed settings.
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    enum class Slot { Theme, Auth, Curriculum, Downloads, NotesQa, Catalog, Orders, Count };

    // No default constructor: QML must take the root through create(), never make a second one.
    explicit VelcarionApp(QObject *parent);
    ~VelcarionApp() override;

    // The root that exists now (created by the entry when it mounts the UI, or by a test), or nullptr.
    static VelcarionApp *instance();
    // The QML singleton is that same root; views only exist while it does.
    static VelcarionApp *create(QQmlEngine *, QJSEngine *);

    ThemeProvider *themeProvider();           // 1
    AuthProvider *authProvider();             // 2
    CurriculumProvider *curriculumProvider(); // 3
    DownloadManager *downloadManager();       // 4
    NotesQaProvider *notesQaProvider();       // 5
    CatalogProvider *catalogProvider();       // 6
    OrderProvider *orderProvider();           // 7

    // Made on first read with the holders it needs; lives as long as the root.
    PaymentConfirmations *paymentConfirmations();

    // Made with the root, lives as long as it.
    Navigator *navigator() const;

    // Whether the holder in slot has been created (first read) yet.
    bool hasHolder(Slot slot) const;

    QString title() const;

private:
    // The holder in slot, made by make() on its first read.
    template <class T, class Make>
    T *holder(Slot slot, Make make);
    template <class T>
    T *holder(Slot slot);

    std::array<QPointer<QObject>, static_cast<int>(Slot::Count)> m_holders;
    Navigator *m_navigator;
    QPointer<PaymentConfirmations> m_paymentConfirmations;
};

} // namespace velcarion
