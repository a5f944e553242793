#pragma once
// The application as the host runs it, in-process: the engine's view controller in a real window,
// the library's entry run by the engine (store, root, app shell, splash and its start sequence).
// The test installs the plugins' stand-ins it wants before start(). Items are found by objectName
// and driven with real mouse and key events.

#include "engine/engine_view_controller.h"
#include "navigation/navigator.h"
#include "velcarion_app.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <memory>
#include <utility>

namespace velcarion::test {

class AppHost {
public:
    explicit AppHost(QSize size = QSize(1100, 760))
    {
        m_window.setGeometry(QRect(QPoint(40, 40), size));
        m_controller = std::make_unique<EngineViewController>();
        m_controller->attachToWindow(&m_window);
        m_window.resize(size);
        m_window.show();
    }

    ~AppHost()
    {
        m_window.close();
        m_controller.reset();
    }

    // Waits until the entry has mounted the app shell and the window is on screen.
    bool waitUntilMounted(int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([this] { return m_controller->entryFinished(); }, timeoutMs))
            return false;
        if (!m_controller->entryError().isEmpty()) {
            qWarning().noquote() << "The entry failed:" << m_controller->entryError();
            return false;
        }
        if (!m_controller->rootItem() || !QTest::qWaitForWindowExposed(&m_window))
            return false;
        return activate();
    }

    // Makes this window the focus window, as for a person at the keyboard: shortcuts (Escape, Alt+Left,
    // a dialog's Escape) reach only the focus window, and a window of another test on the same
    // display may have taken it. Asked again until it holds.
    bool activate(int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [this] {
                if (QGuiApplication::focusWindow() == &m_window)
                    return true;
                m_window.requestActivate();
                return false;
            },
            timeoutMs);
    }

    QQuickWindow &window() { return m_window; }
    EngineViewController &controller() { return *m_controller; }
    QQuickItem *root() const { return m_controller->rootItem(); }
    Navigator *navigator() const { return VelcarionApp::instance()->navigator(); }

    // The page the StackView shows now (after its transition).
    QQuickItem *currentPage() const
    {
        QObject *stack = root() ? root()->findChild<QObject *>(QStringLiteral("navigator")) : nullptr;
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    QString currentPageName() const
    {
        QQuickItem *page = currentPage();
        return page ? page->objectName() : QString();
    }
    // Whether the StackView has finished moving.
    bool stackIdle() const
    {
        QObject *stack = root() ? root()->findChild<QObject *>(QStringLiteral("navigator")) : nullptr;
        return stack && !stack->property("busy").toBool();
    }

    // The first object named name under the shell (pages, popups and their contents, list
    // delegates, which have no QObject parent and are reached through the item tree).
    template <typename T = QQuickItem>
    T *find(const QString &name) const
    {
        if (!root())
            return nullptr;
        if (auto *found = root()->findChild<T *>(name))
            return found;
        QList<QQuickItem *> queue{m_window.contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (!item)
                continue;
            if (item->objectName() == name)
                if (auto *found = qobject_cast<T *>(item))
                    return found;
            queue.append(item->childItems());
        }
        return nullptr;
    }

    // A visible item of that name, once it is there.
    QQuickItem *waitForVisible(const QString &name, int timeoutMs = 10000)
    {
        QQuickItem *item = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                item = find(name);
                return item && item->isVisible() && item->width() > 0 && item->height() > 0 && stackIdle();
            },
            timeoutMs);
        return shown ? item : nullptr;
    }

    // Opens the main navigation's tab at index by its entry (the side rail's, or the bottom bar's in a
    // narrow window), and gives whether its page came into view.
    [[nodiscard]] bool openTab(int index, const QString &page)
    {
        QQuickItem *entry = find(QStringLiteral("railTile%1").arg(index));
        click(entry && entry->isVisible() ? entry : find(QStringLiteral("bottomEntry%1").arg(index)));
        return waitForVisible(page, 20000) != nullptr;
    }

    // Scrolls the named item's list until the item is in the window, and gives it once the window's
    // pending layout is done (until then the list's height and the item's place may still change).
    QQuickItem *scrollTo(const QString &name)
    {
        QQuickItem *item = find(name);
        if (!item || !QQuickTest::qWaitForPolish(&m_window))
            return nullptr;
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (p->inherits("QQuickFlickable")) {
                const QPointF inContent = item->mapToItem(p->property("contentItem").value<QQuickItem *>(), QPointF(0, 0));
                const qreal maxY = qMax<qreal>(0, p->property("contentHeight").toReal() - p->height());
                p->setProperty("contentY", qBound<qreal>(0, inContent.y() - 40, maxY));
                break;
            }
        }
        return QQuickTest::qWaitForPolish(&m_window) ? item : nullptr;
    }

    static QPoint centreOf(const QQuickItem *item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    void click(const QQuickItem *item, Qt::MouseButton button = Qt::LeftButton)
    {
        if (!item) {
            qWarning("AppHost::click: no item");
            return;
        }
        QTest::mouseClick(&m_window, button, Qt::NoModifier, centreOf(item));
    }
    void clickAt(QPoint point) { QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, point); }

    // Clicks into a text field and types text as keys. Keys reach only the focus window, and a window
    // of another test on the same display may take the focus between two of them: the window takes
    // it back before each key.
    void typeInto(QQuickItem *field, const QString &text)
    {
        activate();
        click(field);
        for (const QChar c : text) {
            if (!activate())
                qWarning("AppHost::typeInto: the window could not be made the focus window");
            if (c.unicode() < 0x80) {
                QTest::keyClick(&m_window, char(c.unicode()));
            } else {
                QTest::sendKeyEvent(QTest::Press, &m_window, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, &m_window, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }

    // QTest::keyClick lets the event loop run between a modifier and its key, and a window of another
    // test on the same display may take the focus there, so the shortcut never fires. The press and
    // the release (carrying the modifiers) are delivered at once instead, each while this window is
    // the focus window.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            if (!activate())
                qWarning("AppHost::key: the window could not be made the focus window");
            qt_handleKeyEvent(&m_window, type, key, modifiers);
        }
        QCoreApplication::processEvents();
    }

    QImage grab() { return m_window.grabWindow(); }

    // A screenshot for people to look at, when VELCARION_SCREENSHOTS names a folder.
    void saveShot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VELCARION_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        // Transitions and colour changes have settled once two pictures in a row are the same.
        QImage shot = grab();
        (void)QTest::qWaitFor([&] {
            const QImage previous = std::exchange(shot, grab());
            return previous == shot;
        }, 5000);
        shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    QQuickWindow m_window;
    std::unique_ptr<EngineViewController> m_controller;
};

} // namespace velcarion::test
