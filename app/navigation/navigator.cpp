/*
 * Tracks route names in a stack that mirrors the QML StackView. Each change method first refuses
 * unknown routes, then saves the previous depth and top and updates m_stack. It then emits the
 * matching request signal for the view, after which announce emits depthChanged and
 * currentRouteChanged only for what actually differs. The stack starts at splash and pop never
 * drops below one entry, so these methods never empty it.
 */
#include "navigation/navigator.h"

#include "core/logging.h"
#include "navigation/routes.h"

namespace velcarion {

Navigator::Navigator(QObject *parent) : QObject(parent), m_stack{routes::splash} {}

int Navigator::depth() const { return int(m_stack.size()); }

QString Navigator::currentRoute() const { return m_stack.isEmpty() ? QString() : m_stack.constLast(); }

QStringList Navigator::routes() const { return m_stack; }

// An unknown name is logged with its operation and dropped, so no signal fires and the stack stays
// as it was.
bool Navigator::accepts(const QString &route, const char *operation) const
{
    if (routes::isKnown(route))
        return true;
    qCWarning(lcNavigation).nospace() << "[Navigator] " << operation << " of an unknown route ignored: " << route;
    return false;
}

// Because it compares against the saved values, replacing the top with the same route emits
// nothing, while push always emits depthChanged.
void Navigator::announce(int previousDepth, const QString &previousRoute)
{
    if (depth() != previousDepth)
        emit depthChanged();
    if (currentRoute() != previousRoute)
        emit currentRouteChanged();
}

void Navigator::push(const QString &route, const QVariantMap &arguments)
{
    if (!accepts(route, "push"))
        return;
    const int previousDepth = depth();
    const QString previousRoute = currentRoute();
    m_stack.append(route);
    qCDebug(lcNavigation) << "[Navigator] push" << route;
    emit pushRequested(route, arguments);
    announce(previousDepth, previousRoute);
}

void Navigator::replace(const QString &route, const QVariantMap &arguments)
{
    if (!accepts(route, "replace"))
        return;
    const int previousDepth = depth();
    const QString previousRoute = currentRoute();
    if (m_stack.isEmpty())
        m_stack.append(route);
    else
        m_stack.last() = route;
    qCDebug(lcNavigation) << "[Navigator] replace" << previousRoute << "by" << route;
    emit replaceRequested(route, arguments);
    announce(previousDepth, previousRoute);
}

void Navigator::pushAndRemoveAll(const QString &route, const QVariantMap &arguments)
{
    if (!accepts(route, "pushAndRemoveAll"))
        return;
    const int previousDepth = depth();
    const QString previousRoute = currentRoute();
    // From depth 3 with top "orders", pushAndRemoveAll("login") leaves ["login"] and emits both
    // change signals.
    m_stack = QStringList{route};
    qCDebug(lcNavigation) << "[Navigator] push" << route << "and remove all";
    emit pushAndRemoveAllRequested(route, arguments);
    announce(previousDepth, previousRoute);
}

void Navigator::pop()
{
    // At depth 1 pop does nothing and emits no request signal, so the view keeps its only page.
    if (m_stack.size() <= 1)
        return;
    const int previousDepth = depth();
    const QString previousRoute = currentRoute();
    m_stack.removeLast();
    qCDebug(lcNavigation) << "[Navigator] pop" << previousRoute;
    emit popRequested();
    announce(previousDepth, previousRoute);
}

} // namespace velcarion
