// The flat card list of the course tabs over a module model, a lecture model and a search proxy: the
// cards numbered in the filtered list with the first expanded, a search applied as row removals and
// insertions (never a reset), a change to one lecture reaching only its row, expanding and collapsing,
// and a module without lectures listed only while the search is blank. Checked by Qt's model tester.

#include "listmodels/lecture_list_model.h"
#include "listmodels/lecture_search_model.h"
#include "listmodels/module_card_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;

namespace {

// The curriculum's lecture list and its search, as the curriculum holder keeps them.
struct Course {
    LectureListModel lectures{nullptr};
    LectureSearchModel search{&lectures};

    // modules: title -> lecture titles
    explicit Course(const QList<QPair<QString, QStringList>> &spec)
    {
        QList<ModuleItem> modules;
        for (int m = 0; m < spec.size(); ++m) {
            const QString key = QStringLiteral("m%1").arg(m + 1);
            QList<VideoItem> videos;
            for (int v = 0; v < spec[m].second.size(); ++v)
                videos << VideoItem(QString::number((m + 1) * 100 + v + 1), spec[m].second[v], QString(), 60,
                                    QString(), QString(), key);
            modules << ModuleItem(key, spec[m].first, int(videos.size()), videos);
        }
        lectures.setModules(modules);
    }
};

const QList<QPair<QString, QStringList>> spec = {
    {"Basics", {"Charts", "Candles", "Volume"}},
    {"Empty", {}},
    {"Risk", {"Sizing risk", "Stops"}},
    {"Options", {"Greeks"}},
    {"Mind", {"Risk of ruin", "Discipline"}},
};

// The card list over the course's search, checked by Qt's model tester.
struct TestedCards {
    Course course{spec};
    ModuleCardListModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    TestedCards() { model.setSearch(&course.search); }
};

// "c1" for the card numbered 1, "l:<title>" for a lecture row.
QStringList rowsOf(const ModuleCardListModel &model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r);
        if (index.data(ModuleCardListModel::IsCardRole).toBool())
            rows << QStringLiteral("c%1:%2").arg(index.data(ModuleCardListModel::CardNumberRole).toInt())
                        .arg(index.data(ModuleCardListModel::CardTitleRole).toString());
        else
            rows << QStringLiteral("l:") + model.lectureAt(r).title;
    }
    return rows;
}

void search(Course &course, const QString &text) { course.search.setSearchText(text); }

} // namespace

class ModuleCardListModelTest : public QObject {
    Q_OBJECT

private slots:
    void aNewCurriculumStartsOver()
    {
        TestedCards cards;
        Course &course = cards.course;
        ModuleCardListModel &model = cards.model;
        model.toggle(5);
        search(course, QStringLiteral("s"));
        course.lectures.setModules({ModuleItem("k", "Only", 1, {VideoItem("1", "Stops", "", 1, "", "", "k")})});
        QCOMPARE(rowsOf(model), (QStringList{"c1:Only", "l:Stops"}));
    }

    void firstCardExpandedAndEveryModuleListed()
    {
        TestedCards cards;
        ModuleCardListModel &model = cards.model;
        QCOMPARE(rowsOf(model), (QStringList{"c1:Basics", "l:Charts", "l:Candles", "l:Volume", "c2:Empty", "c3:Risk",
                                             "c4:Options", "c5:Mind"}));
        QCOMPARE(model.cardCount(), 5);
        QCOMPARE(model.index(4).data(ModuleCardListModel::LectureCountRole).toInt(), 0);
        QCOMPARE(model.roleNames().values().contains("downloadProgress"), true);
    }

    void searchRenumbersWithoutAReset()
    {
        TestedCards cards;
        Course &course = cards.course;
        ModuleCardListModel &model = cards.model;
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);

        search(course, QStringLiteral("risk"));
        QCOMPARE(rowsOf(model), (QStringList{"c1:Risk", "l:Sizing risk", "c2:Mind"}));
        QCOMPARE(model.index(0).data(ModuleCardListModel::LectureCountRole).toInt(), 1);
        QVERIFY(model.isExpanded(0));
        QVERIFY(!model.isExpanded(2));
        const ModuleItem listed = model.filteredModuleOfCard(2);
        QCOMPARE(listed.title, QStringLiteral("Mind"));
        QCOMPARE(listed.videos.size(), 1);
        QCOMPARE(listed.totalVideos, 1);
        QCOMPARE(model.lecturesOfCard(2).first().title, QStringLiteral("Risk of ruin"));
        QCOMPARE(model.moduleOfCard(2).videos.size(), 2);

        // A blank search lists every module again, the empty one too.
        search(course, QString());
        QCOMPARE(rowsOf(model).size(), 8);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);
    }

    void oneLectureChangeReachesOneRow()
    {
        Course course(spec);
        ModuleCardListModel model;
        model.setSearch(&course.search);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        const int progressRole = model.roleNames().key("downloadProgress");

        // A download report on "Candles" (lecture row 1, shown as row 2).
        const QModelIndex candles = course.lectures.index(1);
        emit course.lectures.dataChanged(candles, candles, {LectureListModel::DownloadProgressRole});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].toModelIndex().row(), 2);
        QCOMPARE(changes[0][1].toModelIndex().row(), 2);
        QCOMPARE(changes[0][2].value<QList<int>>(), QList<int>{progressRole});
        QCOMPARE(model.index(2).data(progressRole), candles.data(LectureListModel::DownloadProgressRole));

        // "Sizing risk": its card is collapsed.
        const QModelIndex sizing = course.lectures.index(3);
        emit course.lectures.dataChanged(sizing, sizing, {LectureListModel::DownloadProgressRole});
        QCOMPARE(changes.size(), 1);
    }

    void expandingAndCollapsingInsertAndRemoveTheRows()
    {
        TestedCards cards;
        ModuleCardListModel &model = cards.model;
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        model.toggle(5); // "Risk"
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(rowsOf(model).mid(5, 3), (QStringList{"c3:Risk", "l:Sizing risk", "l:Stops"}));
        model.setExpanded(0, false);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(rowsOf(model).first(3), (QStringList{"c1:Basics", "c2:Empty", "c3:Risk"}));
        QCOMPARE(model.cardRowOf(3), 2);

        model.expandAll();
        QCOMPARE(model.rowCount(), 5 + 8);
    }
};

QTEST_GUILESS_MAIN(ModuleCardListModelTest)
#include "test_module_card_list_model.moc"
