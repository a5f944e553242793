// The orders page in a real window over orders a loopback platform sends: the status chips and the
// tracker, the courier box, the date in the zone of the time sent, the address box, which body
// shows (spinner, empty state, list), the refresh by pull and by the refresh button, and a failed
// reload that brings the previous list back without a message.

#include "core/settings.h"
#include "providers/order_provider.h"
#include "support/platform_paths.h"
#include "support/qml_warning_gate.h"
#include "support/test_preferences.h"
#include "support/test_server.h"
#include "velcarion_app.h"
#include "widgets/shell_overlay.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Builds one order with a fixed createdAt of 2024-03-05T20:15:00Z, a price of 2450.0 and a full
// address. The keys in extra are merged on top: "address" replaces the default, and "shipment" is
// added.
Json order(const QString &id, const QString &status, const Json &extra = Json::object())
{
    Json o = {{"orderId", id.toStdString()},
              {"orderStatus", status.toStdString()},
              {"createdAt", "2024-03-05T20:15:00Z"},
              {"product", {{"name", "Velcarion Masterclass"}, {"price", 2450.0}}},
              {"address", {{"address", "12 MG Road"}, {"city", "Pune"}, {"state", "MH"}, {"pincode", "411001"},
                           {"mobile", "9876543210"}}}};
    // With the default empty object the loop runs zero times, and the order keeps its defaults.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o[it.key()] = it.value();
    return o;
}

// Wraps an orders array in a 200 answer with success true.
ScriptedAnswer ordersAnswer(const Json &orders) { return ScriptedAnswer::json(200, {{"success", true}, {"orders", orders}}); }

// The item named name below root through the visual tree (list delegates have the list as their
// visual parent only).
QQuickItem *find(QQuickItem *root, const QString &name)
{
    // Searches breadth first: each item's children join the back of the queue, so a name nearer
    // the root is found before the same name deeper down. The root itself is never compared, and a
    // null root gives nullptr.
    if (!root)
        return nullptr;
    QList<QQuickItem *> queue = root->childItems();
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name)
            return item;
        queue.append(item->childItems());
    }
    return nullptr;
}

// A missing item yields the placeholder "<no name>", so a failed QCOMPARE names the absent item
// instead of dereferencing null. An item without a text property gives an empty string.
QString text(QQuickItem *root, const QString &name)
{
    QQuickItem *item = find(root, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

// A missing item counts as not shown, so a negative check passes whether the item is hidden or
// absent.
bool shown(QQuickItem *root, const QString &name)
{
    QQuickItem *item = find(root, name);
    return item && item->isVisible();
}

} // namespace

// One VelcarionApp serves every case. Each case opens its own window through openPage, and cleanup
// closes it, so a case only needs to script the orders answer and open the page.
class OrdersScreenViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The preferences are installed and the loopback base URL overridden before VelcarionApp
        // is constructed.
        installTestPreferences(m_dir, QStringLiteral("dev_linux_orders_view"));
        SettingsValues values = Settings::get();
        values.platformBaseUrl = m_server.base();
        Settings::override(values);
        m_app = std::make_unique<VelcarionApp>(nullptr);
    }

    void cleanup()
    {
        // The server's scripts and recorded requests are cleared so that the next case's
        // waitForRequests(1) and requestsTo counts start from zero. TZ is removed and tzset rerun
        // so that a zone set by the date case does not reach later cases.
        closePage();
        m_server.clearScripts();
        m_server.clearRequests();
        qunsetenv("TZ");
        tzset();
    }

    // The app is destroyed only after every case's cleanup has closed its page.
    void cleanupTestCase() { m_app.reset(); }

    void statusChipAndTracker_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QColor>("colour");
        // For example, 4 lights every node and 1 only "Placed".
        QTest::addColumn<int>("reached"); // nodes reached, from "Placed" on

        QTest::newRow("completed") << "completed" << "Delivered" << QColor(0xFF00C853) << 4;
        // Upper-case "DELIVERED" must give the same chip, colour and tracker as "completed".
        QTest::newRow("delivered") << "DELIVERED" << "Delivered" << QColor(0xFF00C853) << 4;
        QTest::newRow("shipped") << "shipped" << "In Transit / Shipped" << QColor(0xFF3B82F6) << 3;
        QTest::newRow("processing") << "processing" << "Order Processing" << QColor(0xFFF59E0B) << 2;
        QTest::newRow("pending") << "pending" << "Order Placed" << QColor(0xFFF59E0B) << 1;
        // "cancelled" is expected to look exactly like "pending".
        QTest::newRow("cancelled") << "cancelled" << "Order Placed" << QColor(0xFFF59E0B) << 1;
    }
    void statusChipAndTracker()
    {
        QFETCH(QString, status);
        QFETCH(QString, chip);
        QFETCH(QColor, colour);
        QFETCH(int, reached);

        m_server.on("GET", ordersPath, ordersAnswer(Json::array({order("VEL-1", status)})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        QCOMPARE(text(tile, "statusText"), chip);
        QCOMPARE(find(tile, "statusText")->property("color").value<QColor>(), colour);
        // Node k and the bold of its label follow k < reached. For "shipped" (reached 3), nodes 0
        // to 2 are reached and node 3 is not. Connectors are checked from index 1 on; each must be
        // visible and follows the same rule.
        for (int k = 0; k < 4; ++k) {
            QQuickItem *node = find(tile, QStringLiteral("stepNode%1").arg(k));
            QVERIFY(node);
            QCOMPARE(node->property("reached").toBool(), k < reached);
            QCOMPARE(find(tile, QStringLiteral("stepLabel%1").arg(k))->property("font").value<QFont>().bold(), k < reached);
            if (k > 0) {
                QQuickItem *connector = find(tile, QStringLiteral("connector%1").arg(k));
                QVERIFY(connector->isVisible());
                QCOMPARE(connector->property("reached").toBool(), k < reached);
            }
        }
        QCOMPARE(QStringList({text(tile, "stepLabel0"), text(tile, "stepLabel1"), text(tile, "stepLabel2"),
                              text(tile, "stepLabel3")}),
                 QStringList({"Placed", "Processing", "Shipped", "Delivered"}));
    }

    void shipmentBox_data()
    {
        // An empty QByteArray leaves the "shipment" key out entirely, while "{}" sends an empty
        // object. The two rows expect different boxes.
        QTest::addColumn<QByteArray>("shipment"); // the order's "shipment" as JSON; empty: none
        QTest::addColumn<bool>("box");
        QTest::addColumn<QString>("courier");
        QTest::addColumn<QString>("tracking"); // empty: the line is not shown
        QTest::addColumn<QString>("delivery");

        QTest::newRow("none") << QByteArray() << false << QString() << QString() << QString();
        // An empty shipment still shows the box, with the default courier line, and hides the
        // tracking and delivery lines.
        QTest::newRow("empty") << QByteArray("{}") << true << "Courier: India Post / DTDC" << QString() << QString();
        QTest::newRow("handed over")
            << QByteArray(R"({"courier": "BlueDart", "awb": "BD123456", "expected_delivery": "12 Mar 2024"})") << true
            << "Courier: BlueDart" << "AWB Tracking Number: BD123456" << "Expected Delivery: 12 Mar 2024";
    }
    void shipmentBox()
    {
        QFETCH(QByteArray, shipment);
        QFETCH(bool, box);
        QFETCH(QString, courier);
        QFETCH(QString, tracking);
        QFETCH(QString, delivery);

        const Json extra = shipment.isEmpty() ? Json::object() : Json{{"shipment", Json::parse(shipment.toStdString())}};
        m_server.on("GET", ordersPath, ordersAnswer(Json::array({order("VEL-2", "shipped", extra)})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        QCOMPARE(shown(tile, "shipmentBox"), box);
        // When the box is hidden, its lines are not looked at.
        if (!box)
            return;
        QCOMPARE(text(tile, "shipmentHeading"), QStringLiteral("Live Courier Tracking"));
        QCOMPARE(text(tile, "courierLine"), courier);
        QCOMPARE(shown(tile, "trackingLine"), !tracking.isEmpty());
        QCOMPARE(shown(tile, "deliveryLine"), !delivery.isEmpty());
        if (!tracking.isEmpty())
            QCOMPARE(text(tile, "trackingLine"), tracking);
        if (!delivery.isEmpty())
            QCOMPARE(text(tile, "deliveryLine"), delivery);
    }

    void dateIsTheDayOfTheTimeSent_data()
    {
        // The two zones lie on opposite sides of UTC: 20:15 at UTC-8 is 12:15 on the 5th, and
        // 20:15 at UTC+14 is 10:15 on the 6th.
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("west of UTC") << QByteArray("America/Los_Angeles");
        QTest::newRow("east of UTC") << QByteArray("Pacific/Kiritimati");
    }
    void dateIsTheDayOfTheTimeSent()
    {
        QFETCH(QByteArray, zone);
        // tzset makes the C library pick up the new TZ. cleanup unsets it after the case.
        qputenv("TZ", zone);
        tzset();
        // 20:15 UTC is already the 6th in Kiritimati and still the 5th in Los Angeles: the page shows
        // the day of the time as sent.
        m_server.on("GET", ordersPath, ordersAnswer(Json::array({order("VEL-3", "completed")})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        // The date is day/month/year, and the 2450.0 price shows with no decimals.
        QCOMPARE(text(tile, "orderSubtitle"), QStringLiteral("Order #VEL-3 • 05/03/2024 • ₹2450"));
        QCOMPARE(text(tile, "productName"), QStringLiteral("Velcarion Masterclass"));
    }

    void addressBox_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("shownAddress");
        QTest::addColumn<QString>("contact"); // empty: no contact line

        // The parts are joined with ", " in the order street, city, state, pincode, and the mobile
        // number becomes the contact line.
        QTest::newRow("full") << QByteArray(R"({"address": "12 MG Road", "city": "Pune", "state": "MH", "pincode": "411001", "mobile": "9876543210"})")
                              << "12 MG Road, Pune, MH, 411001" << "Contact: 9876543210";
        QTest::newRow("empty") << QByteArray("{}") << "Digital License / No physical address" << QString();
        // A street of spaces is dropped, leaving only the city, and "phone" stands in for the
        // absent "mobile".
        QTest::newRow("blank parts, phone only")
            << QByteArray(R"({"street": "  ", "city": "Pune", "phone": "+91 98"})") << "Pune" << "Contact: +91 98";
    }
    void addressBox()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, shownAddress);
        QFETCH(QString, contact);

        // The row's address replaces the full address that order() puts in by default.
        m_server.on("GET", ordersPath,
                    ordersAnswer(Json::array({order("VEL-4", "completed",
                                                    {{"address", Json::parse(address.toStdString())}})})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        QCOMPARE(text(tile, "addressHeading"), QStringLiteral("Shipping Address"));
        QCOMPARE(text(tile, "addressText"), shownAddress);
        QCOMPARE(shown(tile, "contactLine"), !contact.isEmpty());
        if (!contact.isEmpty())
            QCOMPARE(text(tile, "contactLine"), contact);
    }

    void tileStartsExpandedAndItsHeaderFoldsIt()
    {
        m_server.on("GET", ordersPath, ordersAnswer(Json::array({order("VEL-5", "shipped")})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        // Tiles start expanded, so the tracker shows without a click.
        QVERIFY(shown(tile, "tracker"));
        click(find(tile, "orderHeader"));
        // QTRY waits for the fold rather than checking right after the click. The subtitle stays
        // visible while the tracker and address box hide.
        QTRY_VERIFY(!shown(tile, "tracker"));
        QVERIFY(!shown(tile, "addressBox"));
        QVERIFY(shown(tile, "orderSubtitle"));
        click(find(tile, "orderHeader"));
        QTRY_VERIFY(shown(tile, "tracker"));
    }

    void emptyStateOffersNoReload()
    {
        // The answer has success but no "orders" key, and the page must treat it as an empty list.
        m_server.on("GET", ordersPath, ScriptedAnswer::json(200, {{"success", true}}));
        openPage();
        // The request must have reached the server before the empty state is awaited.
        QVERIFY(m_server.waitForRequests(1));
        QTRY_VERIFY(shown(m_page, "emptyHeading"));
        QCOMPARE(text(m_page, "emptyHeading"), QStringLiteral("No Orders Found"));
        QCOMPARE(text(m_page, "emptyText"),
                 QStringLiteral("Your course and book purchases will appear here along with live shipment delivery "
                                "tracking."));
        QVERIFY(!shown(m_page, "orderList"));
        QVERIFY(!shown(m_page, "refreshButton"));
        QVERIFY(!shown(m_page, "loadingSpinner"));
    }

    void failedReloadBringsThePreviousListBack()
    {
        m_server.on("GET", ordersPath,
                    ordersAnswer(Json::array({order("VEL-6", "completed"), order("VEL-7", "processing")})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        // The spy is created after the first load, so only snack bars from the failed reload would
        // be counted.
        QSignalSpy snackBars(ShellOverlay::instance(), &ShellOverlay::snackBarRequested);

        // The reload fails slowly: the spinner takes the place of the list meanwhile.
        m_server.on("GET", ordersPath, ScriptedAnswer::json(500, {{"success", false}, {"error", "Server down"}}).withHeadDelay(300));
        click(find(m_page, "refreshButton"));
        QTRY_VERIFY(shown(m_page, "loadingSpinner"));
        QVERIFY(!shown(m_page, "orderList"));
        QVERIFY(!shown(m_page, "emptyState"));

        // After the failure the list returns with both earlier orders. The provider holds error
        // text, but the snack bar count must stay at zero.
        QTRY_VERIFY(shown(m_page, "orderList"));
        QVERIFY(!shown(m_page, "loadingSpinner"));
        QVERIFY(!m_app->orderProvider()->errorMessageText().isEmpty());
        QCOMPARE(m_app->orderProvider()->orders().size(), 2);
        // The second delegate may be created after the list becomes visible, hence QTRY.
        QTRY_VERIFY(find(m_page, "orderTile1"));
        QVERIFY(text(find(m_page, "orderTile0"), "orderSubtitle").startsWith(QStringLiteral("Order #VEL-6 • ")));
        QVERIFY(text(find(m_page, "orderTile1"), "orderSubtitle").startsWith(QStringLiteral("Order #VEL-7 • ")));
        QCOMPARE(snackBars.size(), 0);
    }

    void pullingTheListDownReloadsIt()
    {
        m_server.on("GET", ordersPath, ordersAnswer(Json::array({order("VEL-8", "completed")})));
        QQuickItem *tile = openAndWaitForTile();
        QVERIFY(tile);
        // Counts from the loads already made, so only requests caused by the drags are compared.
        const int loads = int(m_server.requestsTo(ordersPath).size());

        // A short pull does nothing; a long one reloads.
        QQuickItem *list = find(m_page, "orderList");
        // A 30 px pull must not reload and a 250 px pull must, so the page's threshold lies
        // somewhere between the two.
        drag(list, 30);
        QTest::qWait(100);
        QCOMPARE(int(m_server.requestsTo(ordersPath).size()), loads);
        drag(list, 250);
        QTRY_COMPARE(int(m_server.requestsTo(ordersPath).size()), loads + 1);
        QTRY_VERIFY(shown(m_page, "orderList"));
    }

private:
    void openPage()
    {
        // A fresh engine per page. qrc:/ is added to the import path so that "import Velcarion"
        // resolves.
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->loadData(R"(
            import QtQuick
            import Velcarion
            Window {
                width: 720; height: 900; visible: true
                OrdersScreen { anchors.fill: parent }
            })");
        // A failed check returns from openPage only. openAndWaitForTile then finds m_page null and
        // returns nullptr, and the case's QVERIFY(tile) stops it.
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // OrdersScreen is the only item declared in the Window, so it is the content item's first
        // child.
        m_page = m_window->contentItem()->childItems().first();
        QCOMPARE(m_page->objectName(), QStringLiteral("ordersScreen"));
    }

    QQuickItem *openAndWaitForTile()
    {
        openPage();
        // The page loads after its first frame; until then it shows the list the holder had.
        if (!m_page || !m_server.waitForRequests(1)
            || !QTest::qWaitFor([this] { return !m_app->orderProvider()->isLoading() && shown(m_page, "orderList")
                                                && find(m_page, "orderTile0"); }, 5000))
            return nullptr;
        return find(m_page, "orderTile0");
    }

    void closePage()
    {
        // The engine is destroyed only once no load is pending, so a late answer cannot arrive
        // after cleanup clears the scripts.
        QTRY_VERIFY(!m_app->orderProvider()->isLoading());
        m_engine.reset();
        m_window = nullptr;
        m_page = nullptr;
    }

    void click(QQuickItem *item)
    {
        // Also catches a null result from find.
        QVERIFY(item && item->isVisible());
        // An item just shown takes its place in the layouts at the next polish.
        auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        // Waits until the item's centre lies inside the window before clicking there.
        QTRY_VERIFY(QRect(QPoint(), m_window->size()).contains(centre()));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre());
    }

    // Drags the list down by distance pixels with the mouse, in small steps.
    void drag(QQuickItem *list, int distance)
    {
        // The press lands 40 px below the list's top, at its horizontal centre.
        const QPoint start = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, start);
        // Moves in 10 px steps, 5 ms apart: 30 px gives 3 moves and 250 px gives 25, and the
        // release lands at the full distance.
        for (int dy = 10; dy <= distance; dy += 10)
            QTest::mouseMove(m_window, start + QPoint(0, dy), 5);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, distance), 5);
    }

    QTemporaryDir m_dir;
    TestServer m_server;
    std::unique_ptr<VelcarionApp> m_app;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // m_window and m_page point into the engine's objects; closePage nulls them when the engine is
    // reset.
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_page = nullptr;
};

VELCARION_WINDOW_TEST_MAIN(OrdersScreenViewTest)
#include "test_orders_screen_view.moc"
