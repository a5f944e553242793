#pragma once
// What the course screens' window tests share, on top of the lecture screen's environment (loopback
// platform, real store, preferences, documents folder and download manager, a fresh root per case):
// a curriculum served and loaded, lecture files of known bytes served with ranges, a signed-in
// student, and one screen shown in a real window with the shell's page stack and overlay.

#include "integration/player_screen/screen_env.h"
#include "support/platform_paths.h"

#include "navigation/navigator.h"
#include "providers/curriculum_provider.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace velcarion::test {

struct LectureSpec {
    QString id;
    QString title;
    int seconds = 60;
};
struct ModuleSpec {
    QString key;
    QString title;
    QList<LectureSpec> lectures;
};

inline QString downloadPathOf(const QString &moduleKey, const QString &id)
{
    return QStringLiteral("/files/%1/%2.enc").arg(moduleKey, id);
}

// The bytes of a lecture file: each follows from the lecture and its position.
inline QByteArray lectureFileBytes(const QString &key, qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    const uint seed = qHash(key);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed + (i >> 9)) & 0xff);
    return data;
}

class CourseScreenEnv : public ScreenEnv {
public:
    static constexpr qint64 fileSize = 300'000;

    ~CourseScreenEnv()
    {
        window = nullptr;
        engine.reset();
    }

    // A fresh case: the window goes before the root it shows.
    void resetCase()
    {
        window = nullptr;
        engine.reset();
        reset();
    }

    // Serves the course (lecture files of fileSize known bytes, with ranges) and loads it.
    void serveCourse(const QList<ModuleSpec> &modules)
    {
        Json list = Json::array();
        for (const ModuleSpec &module : modules) {
            Json videos = Json::array();
            for (const LectureSpec &lecture : module.lectures) {
                const QString path = downloadPathOf(module.key, lecture.id);
                videos.push_back(Json{{"id", lecture.id.toStdString()},
                                      {"title", lecture.title.toStdString()},
                                      {"filename", (lecture.id + QStringLiteral(".mp4")).toStdString()},
                                      {"durationSeconds", lecture.seconds},
                                      {"downloadUrl", path.toStdString()},
                                      {"streamUrl", ""}});
                serveFile(module.key, lecture.id);
            }
            list.push_back(Json{{"key", module.key.toStdString()},
                                {"title", module.title.toStdString()},
                                {"videos", videos}});
        }
        server.on("GET", curriculumPath, ScriptedAnswer::json(200, Json{{"success", true}, {"modules", list}}));
        awaitTask(app->curriculumProvider()->loadCurriculum());
    }

    // The lecture's file on disk (made once) and its answer; slow sends it in small timed parts.
    QString serveFile(const QString &moduleKey, const QString &id, bool slow = false)
    {
        const QString path = dir.filePath(QStringLiteral("media_%1_%2.enc").arg(moduleKey, id));
        if (!QFile::exists(path)) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(lectureFileBytes(moduleKey + QLatin1Char('_') + id, fileSize));
        }
        ScriptedAnswer answer = ScriptedAnswer::file(path).withRanges();
        if (slow)
            answer.withParts(8192, 200);
        server.on("GET", downloadPathOf(moduleKey, id), answer);
        return path;
    }

    VideoItem lecture(const QString &moduleKey, const QString &id) const
    {
        for (const ModuleItem &module : app->curriculumProvider()->modules())
            for (const VideoItem &video : module.videos)
                if (module.key == moduleKey && video.id == id)
                    return video;
        return {};
    }

    // Signs in a student whose user record is user.
    void signIn(const Json &user)
    {
        server.on("POST", emailSignInPath,
                  ScriptedAnswer::json(200, Json{{"success", true}, {"token", "token-1"}, {"user", user}}));
        QVERIFY(awaitTask(app->authProvider()->loginWithEmail(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
    }

    // Shows screenType as the first page of a page stack that carries out the navigator's requests:
    // through the real route table when realRoutes, else onto a plain page named after the route.
    void show(const QString &screenType, bool realRoutes = false, QSize size = QSize(1000, 900))
    {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        const QString qml = QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Velcarion
            ApplicationWindow {
                width: %2; height: %3; visible: true
                RouteTable { id: routes }
                StackView {
                    id: stack
                    objectName: "stack"
                    anchors.fill: parent
                    initialItem: Component { %1 { objectName: "screen" } }
                }
                Component {
                    id: routePage
                    Page {
                        property string route
                        objectName: "route_" + route
                    }
                }
                Connections {
                    target: VelcarionApp.navigator
                    function onPushRequested(route, args) {
                        const page = %4 ? routes.page(route) : null
                        if (page)
                            stack.push(page, args)
                        else
                            stack.push(routePage, { route: route })
                    }
                    function onPopRequested() { stack.pop() }
                }
                ShellOverlayHost { objectName: "overlay"; anchors.fill: parent }
            })").arg(screenType).arg(size.width()).arg(size.height()).arg(realRoutes ? "true" : "false");
        engine->loadData(qml.toUtf8());
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // A tab that reloads the curriculum after its first frame, shown with that reload done.
    void showTab(const QString &screenType, bool realRoutes = false)
    {
        const qsizetype loads = server.requestsTo(curriculumPath).size();
        show(screenType, realRoutes);
        QTRY_VERIFY(server.requestsTo(curriculumPath).size() > loads);
        QTRY_VERIFY(!app->curriculumProvider()->isLoading());
    }

    // A fresh case showing the tab over the course, for a student with or without access: its reload
    // done and its first card drawn.
    void openCourseTab(const QList<ModuleSpec> &modules, const QString &screenType, bool enrolled)
    {
        resetCase();
        serveCourse(modules);
        entitle(enrolled, false);
        showTab(screenType);
        QTRY_VERIFY(item(QStringLiteral("moduleCard0")));
    }

    QQuickItem *screen() const { return item("screen"); }
    QObject *state() const { return screen() ? screen()->property("screenState").value<QObject *>() : nullptr; }

    // The first item named name in the window's item tree (list delegates have no object parent, so the
    // search follows the items' children), popups included.
    QQuickItem *item(const QString &name) const { return window ? child(window->contentItem(), name) : nullptr; }
    // An item inside parent by name (delegates share their children's names).
    static QQuickItem *child(QQuickItem *parent, const QString &name)
    {
        if (!parent)
            return nullptr;
        QList<QQuickItem *> queue = parent->childItems();
        while (!queue.isEmpty()) {
            QQuickItem *next = queue.takeFirst();
            if (next->objectName() == name)
                return next;
            queue << next->childItems();
        }
        return nullptr;
    }
    // Every item of the window's tree whose name starts with prefix.
    QList<QQuickItem *> items(const QString &prefix) const
    {
        QList<QQuickItem *> found;
        QList<QQuickItem *> queue = window ? window->contentItem()->childItems() : QList<QQuickItem *>();
        while (!queue.isEmpty()) {
            QQuickItem *next = queue.takeFirst();
            if (next->objectName().startsWith(prefix))
                found << next;
            queue << next->childItems();
        }
        return found;
    }
    // Whether the item and all its parents are visible.
    static bool shown(QQuickItem *item) { return item && item->isVisible(); }

    // A left click in the middle of the item, as a person would.
    void click(QQuickItem *target)
    {
        QVERIFY2(target, "nothing to click");
        QVERIFY2(target->isVisible(), qPrintable(target->objectName() + QStringLiteral(" is hidden")));
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // A key typed into target as a person would: keys go to the focused item, so target must hold
    // the focus (a list that hands it to one of its rows would swallow the key).
    template <typename Key>
    void type(QQuickItem *target, Key key)
    {
        QVERIFY2(target, "nothing to type into");
        QVERIFY2(target->hasActiveFocus(), qPrintable(target->objectName() + QStringLiteral(" lost the focus to ")
                                                      + (window->activeFocusItem() ? window->activeFocusItem()->objectName()
                                                                                   : QStringLiteral("nothing"))));
        QTest::keyClick(window, key);
    }

    QString snackText() const
    {
        QQuickItem *host = item(QStringLiteral("snackBarHost"));
        return host && host->property("showing").toBool() ? host->property("text").toString() : QString();
    }

    Navigator *navigator() const { return app->navigator(); }

    // Back to the screen, its page transition over (the stack takes no input while one runs).
    void popBack()
    {
        navigator()->pop();
        QTRY_VERIFY(!item(QStringLiteral("stack"))->property("busy").toBool());
        QTRY_COMPARE(item(QStringLiteral("stack"))->property("depth").toInt(), 1);
    }

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
};

} // namespace velcarion::test
