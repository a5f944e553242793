// The Qt Quick Test runner of the views: each tst_*.qml beside this file, with what a view needs in
// the app — the Velcarion module, the Material style and a VelcarionApp root (the VelcarionApp
// singleton) whose preferences and documents folder are folders of the run's own. A warning of the
// app's QML fails the test function it is met in.

#include "engine/method_channel.h"
#include "engine/channel_names.h"
#include "support/player_plugins.h"
#include "support/qml_warning_gate.h"
#include "support/test_preferences.h"
#include "velcarion_app.h"

#include <QDir>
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
        const QString documents = m_dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder),
                                               [documents](const QString &method, const QVariant &, const MethodResult &result) {
                                                   if (method == QLatin1String("getDocumentsPath"))
                                                       result.success(documents);
                                                   else
                                                       result.notImplemented();
                                               });
        m_app = std::make_unique<VelcarionApp>(nullptr);
    }

    // Once per tst_*.qml file: each file has its own engine, all share the one root.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        test::QmlWarningGate::watchEngine(engine);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        BinaryMessenger::instance().setHandler(QString::fromLatin1(channels::documentsFolder), nullptr);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<VelcarionApp> m_app;
};

// QUICK_TEST_MAIN_WITH_SETUP, with the gate's verdict on warnings outside the test functions.
int main(int argc, char **argv)
{
    QTEST_SET_MAIN_SOURCE_PATH
    int failed = 0;
    {
        ViewTestSetup setup;
        failed = quick_test_main_with_setup(argc, argv, "views", QUICK_TEST_SOURCE_DIR, &setup);
    }
    return test::QmlWarningGate::finish(failed);
}

#include "quick_test_main.moc"
