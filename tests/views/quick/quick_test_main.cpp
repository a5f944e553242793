// The Qt Quick Test runner of the views: each tst_*.qml beside this file, with what a view needs in
// the app — the Velcarion module, the Material style and a VelcarionApp root (the VelcarionApp
// singleton) whose preferences live in a folder of the run's own.

#include "support/player_plugins.h"
#include "support/test_preferences.h"
#include "velcarion_app.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

using namespace velcarion;

class ViewTestSetup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        test::installTestPreferences(m_dir, QStringLiteral("view-test-device"));
        test::registerPlayerPlugins();
        m_app = std::make_unique<VelcarionApp>(nullptr);
    }

    // Once per tst_*.qml file: each file has its own engine, all share the one root.
    void qmlEngineAvailable(QQmlEngine *engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

    void cleanupTestCase() { m_app.reset(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<VelcarionApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(views, ViewTestSetup)

#include "quick_test_main.moc"
