#include "screens/shared/course_screen_state.h"

#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "widgets/shell_overlay.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace velcarion {

CourseScreenState::CourseScreenState(QObject *parent) : QObject(parent) {}

CourseScreenState::~CourseScreenState() = default;

void CourseScreenState::setAuthProvider(AuthProvider *auth)
{
    if (m_auth == auth)
        return;
    if (m_auth)
        QObject::disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (auth) {
        connect(auth, &AuthProvider::userChanged, this, &CourseScreenState::sessionChanged);
        connect(auth, &AuthProvider::entitlementsChanged, this, &CourseScreenState::sessionChanged);
    }
    emit inputsChanged();
    emit sessionChanged();
}

bool CourseScreenState::enrolled() const { return m_auth && m_auth->isEnrolled(); }

void CourseScreenState::componentComplete()
{
    detach(this, waitForFirstFrame());
}

// The view's item (the parent QML gives this object) is placed in its window in a later turn; the
// work runs once the window has presented a frame with it.
Task<void> CourseScreenState::waitForFirstFrame()
{
    co_await nextTurn();
    QQuickItem *view = nullptr;
    for (QObject *p = parent(); p && !view; p = p->parent())
        view = qobject_cast<QQuickItem *>(p);
    co_await endOfFrame(view ? view->window() : nullptr);
    afterFirstFrame();
}

void CourseScreenState::refreshAccess()
{
    detach(this, refreshAccessWith(accessRefreshedText));
}

Task<void> CourseScreenState::refreshAccessWith(QString text)
{
    if (!m_auth)
        co_return;
    // Guarded here too: a subclass may also await it from work of its own.
    co_await whileAlive(this, m_auth->refreshEntitlements());
    ShellOverlay::instance()->showSnackBar(text, ShellOverlay::successColor());
}

void CourseScreenState::openCourseDetail()
{
    if (m_navigator)
        m_navigator->push(routes::courseDetail);
}

} // namespace velcarion
