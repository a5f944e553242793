#pragma once
// What the purchase tests share: the platform emulator in-process on a free loopback port (the
// backend, the order creation, the stand-in gateway and the site), the app shell in a real window
// with a fresh root of holders per case, and the real URL-opening plugin whose desktop browser is
// replaced by the test (the addresses the app opens are collected for the test to visit).

#include "integration/emulator/emulator_fixture.h"

#include "core/settings.h"
#include "engine/channel_names.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "providers/auth_provider.h"
#include "providers/curriculum_provider.h"
#include "providers/order_provider.h"
#include "screens/course_detail/masterclass_detail_screen_state.h"
#include "services/secure_storage_service.h"
#include "support/await_task.h"
#include "support/platform_paths.h"
#include "support/test_preferences.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace velcarion::test {

// One snack bar the shell was asked for.
struct SnackBar {
    QString text;
    QColor color;
    int durationMs = 0;
};

class PurchaseEnv {
public:
    // Call once, before anything creates the backend client.
    explicit PurchaseEnv(emulator::EmulatorOptions options = {})
    {
        fixture.start(std::move(options));
        watchEmulator();

        SettingsValues values = Settings::get();
        values.platformBaseUrl = fixture.base();
        values.siteUrl = fixture.base();
        values.checkoutScriptUrl = fixture.base() + QStringLiteral("/gateway/v1/checkout.js");
        values.razorpayKeyId = fixture.options().gatewayKeyId;
        Settings::override(values);

        installTestPreferences(dir, QStringLiteral("dev_linux_purchase_tests"));
        documentsPath = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documentsPath);
        BinaryMessenger::instance().setHandler(
            QString::fromLatin1(channels::documentsFolder),
            [this](const QString &method, const QVariant &, const MethodResult &result) {
                if (method == QLatin1String("getDocumentsPath"))
                    result.success(documentsPath);
                else
                    result.notImplemented();
            });

        // The desktop's browser is the test: it collects what the app opens.
        PluginRegistrar registrar(QString::fromLatin1(UrlLauncherPlugin::className), nullptr);
        UrlLauncherPlugin::registerWithRegistrar(&registrar);
        UrlLauncherPlugin::setOpenerForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
    }

    ~PurchaseEnv()
    {
        closeApp();
        UrlLauncherPlugin::setOpenerForTesting(nullptr);
        for (const char *channel : {channels::preferences, channels::documentsFolder, channels::urlLauncher})
            BinaryMessenger::instance().setHandler(QString::fromLatin1(channel), nullptr);
    }

    // The backend answers again, on its old address, with the state it had.
    void restartEmulator()
    {
        fixture.start(fixture.options(), true);
        watchEmulator();
    }

    // The program quit and started again: the store keeps what it held; the session is checked and
    // the kept payments taken up as the splash does.
    void restartApp()
    {
        openApp(false);
        QVERIFY(awaitTask(app->authProvider()->checkAuthSession()));
        awaitTask(app->paymentConfirmations()->resume());
    }

    // A fresh start: no stored session, a new root and shell in a new window whose first page is a
    // plain stand-in (the page below the course detail), nothing opened or seen yet. With fresh
    // false the store keeps what it holds.
    void openApp(bool fresh = true)
    {
        closeApp();
        if (fresh)
            awaitTask(SecureStorageService::clearAll());
        opened.clear();
        seen.clear();
        snackBars.clear();
        onRequest = nullptr;

        app = std::make_unique<VelcarionApp>(nullptr);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Velcarion
            Window {
                width: 1000; height: 800; visible: true
                AppShell {
                    anchors.fill: parent
                    routeTable.splash: Component { Page { objectName: "pageBelow" } }
                }
            })");
        QVERIFY(engine->rootObjects().size() == 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        stack = window->findChild<QQuickItem *>(QStringLiteral("navigator"));
        QVERIFY(stack);
        QObject::connect(ShellOverlay::instance(), &ShellOverlay::snackBarRequested, app.get(),
                         [this](const QString &text, const QColor &color, int durationMs) {
                             snackBars.append({text, color, durationMs});
                         });
        QTRY_VERIFY(currentPage() && currentPage()->objectName() == QLatin1String("pageBelow"));
        QCOMPARE(navigator()->depth(), 1);
        basePage = currentPage();
    }

    void closeApp()
    {
        // The holders do not outlive their requests: let the loads the pages started end first.
        if (app) {
            if (app->hasHolder(VelcarionApp::Slot::Orders))
                QTRY_VERIFY(!app->orderProvider()->isLoading());
            if (app->hasHolder(VelcarionApp::Slot::Curriculum))
                QTRY_VERIFY(!app->curriculumProvider()->isLoading());
        }
        engine.reset();
        window = nullptr;
        stack = nullptr;
        app.reset();
    }

    Navigator *navigator() const { return app->navigator(); }
    QQuickItem *currentPage() const
    {
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }

    bool signIn()
    {
        return awaitTask(app->authProvider()->loginWithEmail(fixture.options().demoEmail,
                                                             fixture.options().demoPassword));
    }

    // Pushes the course detail as the learning screens' "Enroll Now" does; gives its page once it
    // is the current page with its transition over.
    QQuickItem *openCourseDetail()
    {
        navigator()->push(routes::courseDetail);
        if (!QTest::qWaitFor([this] {
                QQuickItem *page = currentPage();
                return page && page->objectName() == QLatin1String("masterclassDetailScreen")
                    && !stack->property("busy").toBool();
            },
                             5000))
            return nullptr;
        return currentPage();
    }

    static MasterclassDetailScreenState *detailState(QQuickItem *page)
    {
        return page ? qobject_cast<MasterclassDetailScreenState *>(page->property("screenState").value<QObject *>())
                    : nullptr;
    }

    // The item named name below root, searched through the visual tree (delegates of views and
    // repeaters have their view as visual parent only) and the object tree.
    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        QList<QQuickItem *> queue{root};
        while (!queue.isEmpty()) {
            QQuickItem *item = queue.takeFirst();
            if (item != root && item->objectName() == name)
                return item;
            queue.append(item->childItems());
            for (QObject *child : item->children())
                if (auto *childItem = qobject_cast<QQuickItem *>(child); childItem && !queue.contains(childItem))
                    queue.append(childItem);
        }
        return nullptr;
    }

    static QString textOf(QQuickItem *root, const QString &name)
    {
        QQuickItem *item = find(root, name);
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // A click with the mouse at the item's centre (scrolled into view first when it sits in a
    // Flickable).
    void click(QQuickItem *item)
    {
        QVERIFY(item);
        for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
            if (p->inherits("QQuickFlickable")) {
                const QPointF inContent = item->mapToItem(p->property("contentItem").value<QQuickItem *>(), QPointF());
                const qreal maxY = qMax(0.0, p->property("contentHeight").toReal() - p->height());
                p->setProperty("contentY", qBound(0.0, inContent.y() - 40, maxY));
                break;
            }
        }
        QVERIFY(item->isVisible() && item->isEnabled());
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QVERIFY(QRect(QPoint(), window->size()).contains(centre));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre);
    }

    // Taps the snack bar away (it sits over the page's bottom bar while it shows).
    void dismissSnackBar()
    {
        QQuickItem *bar = window->findChild<QQuickItem *>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        if (bar->isVisible())
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint());
        QTRY_VERIFY(!bar->isVisible());
    }

    void watchEmulator()
    {
        QObject::connect(&fixture.emulator(), &emulator::PlatformEmulator::requestSeen, &fixture.emulator(),
                         [this](const HttpServerRequest &request) {
                             seen.append(request);
                             if (onRequest)
                                 onRequest(request);
                         });
    }

    // The JSON bodies of the requests the emulator saw for path.
    QList<Json> bodiesOf(const QString &path) const
    {
        QList<Json> bodies;
        for (const HttpServerRequest &request : seen)
            if (request.path == path)
                bodies.append(Json::parse(request.body.toStdString(), nullptr, false));
        return bodies;
    }
    int countOf(const QByteArray &method, const QString &path) const
    {
        int count = 0;
        for (const HttpServerRequest &request : seen)
            count += request.method == method && request.path == path;
        return count;
    }

    // What the checkout page hands to the gateway's script: the options it was opened with.
    Json checkoutOptions(const QUrl &pageUrl)
    {
        const HttpResult page = fixture.get(pageUrl.toString());
        const auto match = QRegularExpression(QStringLiteral("var OPTIONS = (.*);\\n"))
                               .match(QString::fromUtf8(page.body));
        if (page.status != 200 || !match.hasMatch())
            return Json();
        return Json::parse(match.captured(1).toStdString(), nullptr, false);
    }

    // The ids of the payments the stand-in gateway captured, and of those the platform has not verified.
    QStringList capturedPayments(bool unverifiedOnly = false)
    {
        QStringList ids;
        const Json payments = fixture.emulator().state().publicSnapshot().value("payments", Json::object());
        for (const auto &[id, payment] : payments.items())
            if (payment.value("status", "") == "captured" && !(unverifiedOnly && payment.value("verified", false)))
                ids.append(QString::fromStdString(id));
        return ids;
    }

    // What the gateway's checkout script does when the payer pays (or declines): the gateway's answer.
    Json payAtGateway(const Json &options, bool succeed)
    {
        const Json body = {{"key", options.value("key", "")},
                           {"order_id", options.value("order_id", "")},
                           {"amount", options.value("amount", 0)},
                           {"currency", "INR"},
                           {"outcome", succeed ? "success" : "failure"},
                           {"method", "card"}};
        return fixture.post(QStringLiteral("/gateway/v1/payments"), body).json();
    }

    // What the checkout page's script posts back to the app; gives the HTTP status.
    int reportOutcome(const QUrl &pageUrl, const Json &outcome)
    {
        return fixture.send("POST", pageUrl.toString() + QStringLiteral("/outcome"),
                            QByteArray::fromStdString(outcome.dump()))
            .status;
    }

    // Pays the checkout that the app opened last, as a payer would in the page.
    int payOpenedCheckout()
    {
        const QUrl page = opened.last();
        return reportOutcome(page, successOutcome(payAtGateway(checkoutOptions(page), true)));
    }

    static QString paymentIdOf(const Json &outcome)
    {
        return QString::fromStdString(outcome.value("razorpay_payment_id", ""));
    }

    // What the page posts for the gateway's answer to a payment.
    static Json successOutcome(const Json &gatewayAnswer)
    {
        Json outcome = {{"event", "success"}};
        for (const char *key : {"razorpay_payment_id", "razorpay_order_id", "razorpay_signature"})
            outcome[key] = gatewayAnswer.value(key, Json());
        return outcome;
    }

    QTemporaryDir dir;
    EmulatorFixture fixture;
    QString documentsPath;

    std::unique_ptr<VelcarionApp> app;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QQuickItem *stack = nullptr;
    QQuickItem *basePage = nullptr;

    QList<QUrl> opened;              // what the app asked the desktop to open
    QList<HttpServerRequest> seen;   // what the emulator was asked
    QList<SnackBar> snackBars;       // what the shell was asked to show
    std::function<void(const HttpServerRequest &)> onRequest; // runs as the emulator sees a request
};

} // namespace velcarion::test
