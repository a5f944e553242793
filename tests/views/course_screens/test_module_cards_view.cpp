// The module cards of the Downloads and Live Stream tabs in a real window: every card expanded in
// turn, then a search and its erasure, each followed by a look at every shown row. An expanded card
// is one frame: its head open at the bottom and running on under its rows, each row directly below
// the one before. The list reuses its delegates, so a head that kept the shape of the card it drew
// before shows as a closed card with the rows hanging below it.

#include "course_screen_env.h"

#include "listmodels/module_card_list_model.h"
#include "support/qml_warning_gate.h"

#include <QtTest>

using namespace velcarion;
using namespace velcarion::test;

namespace {

// Enough lectures that the lower cards are drawn by delegates the list took back from the upper ones.
const QList<ModuleSpec> course = {
    {"m1", "Share Market Foundation",
     {{"101", "What a share is"}, {"102", "Exchanges"}, {"103", "Order types"}, {"104", "Market hours"},
      {"105", "Brokers"}, {"106", "Indices"}}},
    {"m2", "Candlestick Secrets",
     {{"201", "Reading a candle"}, {"202", "Doji and hammer"}, {"203", "Engulfing candles"}, {"204", "Morning star"},
      {"205", "Candle wicks"}, {"206", "Gaps"}, {"207", "Volume"}, {"208", "Practice"}}},
    {"m3", "Support and Resistance",
     {{"301", "Levels"}, {"302", "Candle closes at levels"}, {"303", "Breakouts"}, {"304", "Retests"},
      {"305", "False breaks"}, {"306", "Zones"}, {"307", "Practice"}}},
    {"m4", "Chart Patterns",
     {{"401", "Head and shoulders"}, {"402", "Triangles"}, {"403", "Flags"}, {"404", "Candle patterns in context"},
      {"405", "Double tops"}, {"406", "Practice"}}},
    {"m5", "Indicators", {{"501", "Moving averages"}, {"502", "RSI"}, {"503", "MACD"}}},
};

} // namespace

class ModuleCardsViewTest : public QObject {
    Q_OBJECT

    CourseScreenEnv env;

    ModuleCardListModel *cards() const { return env.state()->property("cards").value<ModuleCardListModel *>(); }
    QQuickItem *list() const { return env.item(QStringLiteral("moduleList")); }

    // The delegate the list shows for flat row, if any (pooled delegates keep their old names).
    QQuickItem *shownRow(int row) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item && item->isVisible() ? item : nullptr;
    }

    // Every shown row lies in its card's frame; says what is wrong, or nothing.
    QString framesBroken() const
    {
        QQuickItem *content = list()->property("contentItem").value<QQuickItem *>();
        ModuleCardListModel *model = cards();
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem *item = shownRow(row);
            if (!item)
                continue;
            const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
            if (model->isCard(row)) {
                QQuickItem *frame = CourseScreenEnv::child(item, QStringLiteral("cardFrame"));
                if (!frame)
                    return QStringLiteral("card %1 has no frame").arg(row);
                const QRectF drawn = frame->mapRectToItem(content, QRectF(0, 0, frame->width(), frame->height()));
                const bool open = drawn.bottom() > box.bottom() + 0.5;
                if (item->property("expanded").toBool() != model->isExpanded(row) || open != model->isExpanded(row))
                    return QStringLiteral("card %1 (\"%2\") is drawn %3 but is %4")
                        .arg(row)
                        .arg(item->property("cardTitle").toString(), open ? "open" : "closed",
                             model->isExpanded(row) ? "expanded" : "collapsed");
                continue;
            }
            // A lecture row: directly below the shown row before it, and under an open head.
            QQuickItem *above = shownRow(row - 1);
            if (!above)
                continue;
            const QRectF aboveBox = above->mapRectToItem(content, QRectF(0, 0, above->width(), above->height()));
            if (qAbs(aboveBox.bottom() - box.top()) > 0.5)
                return QStringLiteral("row %1 starts at %2, the row above ends at %3")
                    .arg(row)
                    .arg(box.top())
                    .arg(aboveBox.bottom());
            if (model->isCard(row - 1)) {
                // Nothing of the head is drawn over its first row: the row's top is one plain colour
                // (a head drawn above it shows its closing border there).
                const QImage shot = env.window->grabWindow();
                const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                const int x = int(scene.center().x());
                const QRect visibleArea = list()->mapRectToScene(QRectF(0, 0, list()->width(), list()->height())).toRect();
                if (visibleArea.contains(QPoint(x, int(scene.top()) + 16))) {
                    const QRgb plain = shot.pixel(x, int(scene.top()) + 16);
                    for (int dy = 2; dy <= 16; ++dy)
                        if (shot.pixel(x, int(scene.top()) + dy) != plain)
                            return QStringLiteral("the head of \"%1\" is drawn over its first row (%2 px down)")
                                .arg(above->property("cardTitle").toString())
                                .arg(dy);
                }
                QQuickItem *frame = CourseScreenEnv::child(above, QStringLiteral("cardFrame"));
                const QRectF drawn = frame->mapRectToItem(content, QRectF(0, 0, frame->width(), frame->height()));
                if (drawn.bottom() <= box.top() + 0.5)
                    return QStringLiteral("row %1 hangs below the closed head of \"%2\"")
                        .arg(row)
                        .arg(above->property("cardTitle").toString());
                if (qAbs(drawn.left() - (box.left() + 16)) > 0.5 || qAbs(drawn.right() - (box.right() - 16)) > 0.5)
                    return QStringLiteral("row %1 is not as wide as its card's frame").arg(row);
            }
        }
        return QString();
    }

    // Scrolls the card into view and clicks its head.
    void toggleCard(int cardRow)
    {
        QMetaObject::invokeMethod(list(), "positionViewAtIndex", Q_ARG(int, cardRow), Q_ARG(int, 1 /* Beginning */));
        QTRY_VERIFY(shownRow(cardRow));
        const bool before = cards()->isExpanded(cardRow);
        env.click(CourseScreenEnv::child(shownRow(cardRow), QStringLiteral("cardToggle")));
        QTRY_COMPARE(cards()->isExpanded(cardRow), !before);
    }

    // The list back at its top and the keys going to the search field (what is typed matters here,
    // not how the field got the focus).
    QQuickItem *focusSearch()
    {
        QMetaObject::invokeMethod(list(), "positionViewAtBeginning");
        QQuickItem *field = env.item(QStringLiteral("searchField"));
        field->forceActiveFocus();
        (void)QTest::qWaitFor([field] { return field->hasActiveFocus(); });
        return field;
    }

    void checkEveryPosition(const char *step)
    {
        // From the top to the end of the list, a screenful at a time.
        QQuickItem *view = list();
        QMetaObject::invokeMethod(view, "positionViewAtBeginning");
        for (;;) {
            QTRY_VERIFY2(framesBroken().isEmpty(), qPrintable(QString::fromLatin1(step) + QStringLiteral(": ") + framesBroken()));
            if (view->property("atYEnd").toBool())
                break;
            view->setProperty("contentY", view->property("contentY").toReal() + view->height() / 2);
        }
    }

private slots:
    void cardsStayWholeThroughTogglesAndSearch_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::newRow("downloads") << QStringLiteral("CourseDownloadsScreen");
        QTest::newRow("live stream") << QStringLiteral("OnlineStreamScreen");
    }
    void cardsStayWholeThroughTogglesAndSearch()
    {
        QFETCH(QString, tab);
        env.openCourseTab(course, tab, true);
        if (QTest::currentTestFailed())
            return;
        checkEveryPosition("opened");

        // Each card in turn: the lower ones are drawn by delegates that showed other rows before.
        for (int card = 0; card < course.size(); ++card) {
            int cardRow = -1;
            for (int row = 0, seen = -1; row < cards()->rowCount() && cardRow < 0; ++row)
                if (cards()->isCard(row) && ++seen == card)
                    cardRow = row;
            QVERIFY(cardRow >= 0);
            if (!cards()->isExpanded(cardRow))
                toggleCard(cardRow);
            QTRY_VERIFY2(framesBroken().isEmpty(), qPrintable(framesBroken()));
            checkEveryPosition(qPrintable(QStringLiteral("card %1 expanded").arg(card + 1)));
        }

        // A search keeps the delegates of the rows that stay and moves them.
        QQuickItem *field = focusSearch();
        for (char c : {'c', 'a', 'n', 'd', 'l', 'e'}) {
            env.type(field, c);
            QTRY_VERIFY2(framesBroken().isEmpty(), qPrintable(framesBroken()));
        }
        QTRY_COMPARE(cards()->cardCount(), 3);
        checkEveryPosition("searched");

        // And so does its erasure.
        field = focusSearch();
        env.type(field, Qt::Key_End);
        for (int i = 0; i < 6; ++i) {
            env.type(field, Qt::Key_Backspace);
            QTRY_VERIFY2(framesBroken().isEmpty(), qPrintable(framesBroken()));
        }
        QTRY_COMPARE(cards()->cardCount(), int(course.size()));
        checkEveryPosition("search erased");
    }
};

VELCARION_WINDOW_TEST_MAIN(ModuleCardsViewTest)
#include "test_module_cards_view.moc"
