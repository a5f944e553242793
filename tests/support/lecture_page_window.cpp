/*
 * Builds a window holding a small QML root: a Loader, inactive at first, for VideoPlayerScreen,
 * with ShellOverlayHost on top. The engine comes from an EngineViewController or from a plain
 * QQmlEngine. open() sets the root's properties and then activates the loader, and close()
 * deactivates it. The helpers find items by objectName through the item tree and click their
 * centres. clickWhenReachable() first asks a hit-test model whether a click would reach the item.
 */
#include "support/lecture_page_window.h"

#include "engine/engine_view_controller.h"
#include "screens/lecture/video_player_screen_state.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace velcarion::test {

namespace {

// The loader's screen binds to root's properties and is created only when active becomes true.
// ShellOverlayHost is declared after the Loader, so at equal z it is drawn above the screen.
const char *rootQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velcarion
Item {
    id: root
    anchors.fill: parent
    property var lecture
    property var lectureModule
    property bool offlineOnly: false
    Material.theme: VelcarionApp.themeProvider.isDark ? Material.Dark : Material.Light
    Material.accent: "#00C853"
    Loader {
        objectName: "loader"
        anchors.fill: parent
        active: false
        focus: true
        sourceComponent: Component {
            VideoPlayerScreen {
                video: root.lecture
                module: root.lectureModule
                offlineOnly: root.offlineOnly
                forceStream: false
            }
        }
    }
    ShellOverlayHost {
        anchors.fill: parent
    }
}
)";

// A plain item whose only pointer input is PointHandlers: they see a press and leave it to the
// items beneath, so a click never stops there.
bool onlyWatchesPresses(const QQuickItem *item)
{
    const QMetaObject *type = item->metaObject();
    // QML-declared types are subclasses whose class names contain "_QML_", so a plain Item written
    // in QML counts as QQuickItem. Any other base type gives false.
    while (type && QByteArray(type->className()).contains("_QML_"))
        type = type->superClass();
    if (!type || qstrcmp(type->className(), "QQuickItem") != 0)
        return false;
    bool watches = false;
    for (const QObject *child : item->children()) {
        if (child->inherits("QQuickPointerHandler")) {
            // Any handler besides PointHandler counts as taking the click, and an item with no
            // handlers also gives false.
            if (!child->inherits("QQuickPointHandler"))
                return false;
            watches = true;
        }
    }
    return watches;
}

// The deepest, topmost item under from that takes a left click at the scene point, in the order
// the scene graph paints children (by z, then by their order), as pointer delivery looks for it.
QQuickItem *clickTargetUnder(QQuickItem *from, QPointF scenePoint)
{
    if (!from->isVisible() || !from->isEnabled())
        return nullptr;
    const bool inside = from->contains(from->mapFromScene(scenePoint));
    // A clipping item hides children outside its bounds. A non-clipping one still searches
    // children that lie outside it.
    if (from->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = from->childItems();
    // stable_sort keeps declaration order within equal z, and the reverse walk tries the topmost
    // first. For A(z 0), B(z 1), C(z 0), the order is A, C, B and the walk tries B, C, A.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child)
        if (QQuickItem *target = clickTargetUnder(*child, scenePoint))
            return target;
    return inside && (from->acceptedMouseButtons() & Qt::LeftButton) && !onlyWatchesPresses(from) ? from : nullptr;
}

} // namespace

// Depth-first and pre-order over childItems, returning the first match. It reaches items that have
// no QObject parent.
QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    const QList<QQuickItem *> children = from->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

LecturePageWindow::LecturePageWindow(Engine engine, QSize size)
{
    // A new engine per window: its QML singleton is the root of holders that exists now.
    QQmlEngine *qml = nullptr;
    auto *window = new QQuickWindow();
    if (engine == Engine::EngineView) {
        m_engineView = std::make_unique<EngineViewController>(EngineProject{QStringLiteral("/nonexistent/libApp.so")});
        m_engineView->attachToWindow(window);
        qml = m_engineView->engine();
    } else {
        m_engine = std::make_unique<QQmlEngine>();
        // Lets the component's imports resolve from resources under qrc:/.
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        qml = m_engine.get();
    }
    window->resize(size);
    QQmlComponent component(qml);
    component.setData(rootQml, QUrl());
    m_root = qobject_cast<QQuickItem *>(component.create());
    // On failure the errors are logged, the window is deleted and m_window is left unset.
    if (!m_root) {
        qWarning().noquote() << component.errorString();
        delete window;
        return;
    }
    // Under the controller's view when it exists, otherwise under the window's content item.
    m_root->setParentItem(m_engineView ? m_engineView->view() : window->contentItem());
    m_window = window;
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        qWarning() << "the lecture window was not exposed";
}

LecturePageWindow::~LecturePageWindow()
{
    // The items go first, then the window, and the engines last.
    delete m_root;
    delete m_window;
    m_engineView.reset();
    m_engine.reset();
}

QQuickItem *LecturePageWindow::loader() const { return m_root->findChild<QQuickItem *>(QStringLiteral("loader")); }

void LecturePageWindow::open(const VideoItem &video, const ModuleItem &module, bool offlineOnly)
{
    // The properties are set before activation, so the screen is created with them already bound.
    m_root->setProperty("lecture", QVariant::fromValue(video));
    m_root->setProperty("lectureModule", QVariant::fromValue(module));
    m_root->setProperty("offlineOnly", offlineOnly);
    loader()->setProperty("active", true);
}

void LecturePageWindow::close() { loader()->setProperty("active", false); }

// Null while the loader is inactive or still loading.
QQuickItem *LecturePageWindow::page() const { return loader()->property("item").value<QQuickItem *>(); }

VideoPlayerScreenState *LecturePageWindow::state() const
{
    QQuickItem *screen = page();
    return screen ? screen->property("screenState").value<VideoPlayerScreenState *>() : nullptr;
}

QQuickItem *LecturePageWindow::part(const QString &name) const
{
    QQuickItem *item = findItem(m_window->contentItem(), name);
    if (!item)
        qWarning() << "no item" << name;
    return item;
}

QString LecturePageWindow::text(const QString &name) const
{
    QQuickItem *item = part(name);
    return item ? item->property("text").toString() : QString();
}

bool LecturePageWindow::shown(const QString &name) const
{
    QQuickItem *item = findItem(m_window->contentItem(), name);
    // Unlike part(), a missing item is not logged, and zero opacity counts as hidden.
    return item && item->isVisible() && item->opacity() > 0;
}

QPoint LecturePageWindow::centre(QQuickItem *item) const
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Waits for the window's pending polish, that is, its layout.
bool LecturePageWindow::settle() { return QQuickTest::qWaitForPolish(m_window); }

bool LecturePageWindow::click(const QString &name) { return click(part(name)); }

bool LecturePageWindow::click(QQuickItem *item)
{
    // This checks only that the item is there and visible, not that the click reaches it.
    if (!settle() || !item || !item->isVisible())
        return false;
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre(item));
    return true;
}

QQuickItem *LecturePageWindow::clickTargetAt(QPointF point) const
{
    return clickTargetUnder(m_window->contentItem(), point);
}

bool LecturePageWindow::clickWhenReachable(const QString &name, int timeoutMs)
{
    QQuickItem *item = part(name);
    const auto reached = [&] {
        if (!settle() || !item || !item->isVisible())
            return false;
        // The centre is hit-tested each try. An overlay covering the item makes the target
        // something else, so the wait goes on until timeoutMs.
        QQuickItem *target = clickTargetAt(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
        return target && (target == item || item->isAncestorOf(target));
    };
    if (!QTest::qWaitFor(reached, timeoutMs))
        return false;
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre(item));
    return true;
}

} // namespace velcarion::test
