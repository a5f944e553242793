#include "velcarion_app.h"

#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/catalog_provider.h"
#include "providers/notes_qa_provider.h"
#include "providers/order_provider.h"
#include "providers/theme_provider.h"
#include "services/download_manager.h"
#include "services/payment_confirmations.h"

#include <QQmlEngine>

namespace velcarion {

namespace {
VelcarionApp *&current()
{
    static VelcarionApp *app = nullptr;
    return app;
}
} // namespace

VelcarionApp::VelcarionApp(QObject *parent) : QObject(parent), m_navigator(new Navigator(this)) { current() = this; }

VelcarionApp::~VelcarionApp()
{
    if (current() == this)
        current() = nullptr;
    // Holders are children: deleted with the root, in the order they were created. The download
    // manager is the process's and outlives the root, but its transfers end with it (paused at once;
    // their index is written in a later turn, never in an event loop spun here).
    if (hasHolder(Slot::Downloads))
        DownloadManager::instance().dispose();
}

VelcarionApp *VelcarionApp::instance() { return current(); }

VelcarionApp *VelcarionApp::create(QQmlEngine *, QJSEngine *)
{
    VelcarionApp *app = current();
    if (app)
        QQmlEngine::setObjectOwnership(app, QQmlEngine::CppOwnership);
    return app;
}

template <class T, class Make>
T *VelcarionApp::holder(Slot slot, Make make)
{
    auto &held = m_holders[static_cast<int>(slot)];
    if (!held)
        held = make(); // created on first read
    return static_cast<T *>(held.data());
}

template <class T>
T *VelcarionApp::holder(Slot slot)
{
    return holder<T>(slot, [this] { return new T(this); });
}

bool VelcarionApp::hasHolder(Slot slot) const { return !m_holders[static_cast<int>(slot)].isNull(); }

Navigator *VelcarionApp::navigator() const { return m_navigator; }

QString VelcarionApp::title() const { return QStringLiteral("Velcarion Masterclass"); }

ThemeProvider *VelcarionApp::themeProvider() { return holder<ThemeProvider>(Slot::Theme); }
AuthProvider *VelcarionApp::authProvider()
{
    return holder<AuthProvider>(Slot::Auth, [this] {
        auto *auth = new AuthProvider(this);
        // A session that ends under a signed-in screen (a 401 answer, a sign-out) leaves the student on
        // the sign-in screen (its error box tells when the backend ended it); the splash and the sign-in
        // screen route themselves. Every completed logout counts, also one of a session without a user.
        connect(auth, &AuthProvider::signedOut, this, [this] {
            const QString route = m_navigator->currentRoute();
            if (route != routes::splash && route != routes::login)
                m_navigator->pushAndRemoveAll(routes::login);
        });
        return auth;
    });
}
CurriculumProvider *VelcarionApp::curriculumProvider()
{
    // Its lectures show their downloads.
    return holder<CurriculumProvider>(Slot::Curriculum,
                                      [this] { return new CurriculumProvider(&DownloadManager::instance(), this); });
}
DownloadManager *VelcarionApp::downloadManager()
{
    // The process-wide manager, not a child of the root: it outlives any one root.
    return holder<DownloadManager>(Slot::Downloads, [] { return &DownloadManager::instance(); });
}
NotesQaProvider *VelcarionApp::notesQaProvider() { return holder<NotesQaProvider>(Slot::NotesQa); }
CatalogProvider *VelcarionApp::catalogProvider() { return holder<CatalogProvider>(Slot::Catalog); }
OrderProvider *VelcarionApp::orderProvider() { return holder<OrderProvider>(Slot::Orders); }

PaymentConfirmations *VelcarionApp::paymentConfirmations()
{
    if (!m_paymentConfirmations)
        m_paymentConfirmations =
            new PaymentConfirmations(authProvider(), [this] { return orderProvider(); }, curriculumProvider(), this);
    return m_paymentConfirmations;
}

} // namespace velcarion
