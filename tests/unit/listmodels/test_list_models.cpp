// The curriculum's models (flat lectures, modules, the search over both) and the record lists, checked
// with QAbstractItemModelTester and the signals a view reacts to.

#include "listmodels/lecture_list_model.h"
#include "listmodels/lecture_search_model.h"
#include "listmodels/module_list_model.h"
#include "listmodels/module_search_model.h"
#include "listmodels/note_list_model.h"
#include "listmodels/question_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace velcarion;

namespace {

// Builds a lecture of the given module whose file name is its id plus ".mp4" (id "3" gives
// "3.mp4"). Every other field is the same for all lectures, so rows differ only in id, title and
// module.
VideoItem video(const QString &module, const QString &id, const QString &title)
{
    return VideoItem(id, title, id + QStringLiteral(".mp4"), 60, QString(), QString(), module);
}

// m1 "Basics": 1 Intro to trading, 2 Candles; m2 "Options": 3 Option greeks, 4 Trading options;
// m3 "Empty": no lectures; m4 "Mind": 5 Trading psychology.
QList<ModuleItem> course()
{
    // The titles are chosen for the search rows. "trading" ends lecture 1 and starts lectures 4
    // and 5, and "options" matches m2's title and lecture 4 but not lecture 3. m3 yields a card
    // with no lectures, and m4 declares 7 lectures while listing one.
    return {ModuleItem("m1", "Basics", 2, {video("m1", "1", "Intro to trading"), video("m1", "2", "Candles")}),
            ModuleItem("m2", "Options", 2, {video("m2", "3", "Option greeks"), video("m2", "4", "Trading options")}),
            ModuleItem("m3", "Empty", 0, {}),
            ModuleItem("m4", "Mind", 7, {video("m4", "5", "Trading psychology")})};
}

// "id,id,..." of the listed lectures.
QString lectureIds(const QAbstractItemModel &model)
{
    QStringList ids;
    // Reads the rows in order, so one comparison checks both which lectures are listed and their
    // order. An empty model gives the empty string.
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 0).data(LectureListModel::VideoIdRole).toString();
    return ids.join(',');
}

// "number key count|..." of the module cards; count is the card's lecture count and that of its module.
QString cards(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex at = model.index(row, 0);
        // The fourth number comes from the module carried by the card, not from a role. So "2 m2
        // 1/1" under TRADING shows the card's module holds only the one matching lecture of m2's
        // two.
        const ModuleItem module = at.data(ModuleListModel::ModuleRole).value<ModuleItem>();
        out << QStringLiteral("%1 %2 %3/%4")
                   .arg(at.data(ModuleListModel::NumberRole).toInt())
                   .arg(at.data(ModuleListModel::ModuleKeyRole).toString())
                   .arg(at.data(ModuleListModel::VideoCountRole).toInt())
                   .arg(module.videos.size());
    }
    return out.join('|');
}

} // namespace

class ListModelsTest : public QObject {
    Q_OBJECT

private slots:
    void lecturesAreOneFlatListWithTheirModule()
    {
        LectureListModel lectures(nullptr);
        // Attached before the first setModules, so every signal the model emits in this test is
        // checked against Qt's model rules.
        QAbstractItemModelTester tester(&lectures);
        QSignalSpy reset(&lectures, &QAbstractItemModel::modelReset);
        lectures.setModules(course());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(lectureIds(lectures), QStringLiteral("1,2,3,4,5"));
        // Row 4 is lecture 5, the only lecture of m4. Its module index is 3 because the empty m3
        // still takes a place in the curriculum.
        const QModelIndex last = lectures.index(4);
        QCOMPARE(last.data(LectureListModel::ModuleKeyRole).toString(), QStringLiteral("m4"));
        QCOMPARE(last.data(LectureListModel::ModuleIndexRole).toInt(), 3);
        QCOMPARE(last.data(LectureListModel::ModuleTitleRole).toString(), QStringLiteral("Mind"));
        // The lecture key joins the module key and the video id with an underscore.
        QCOMPARE(last.data(LectureListModel::LectureKeyRole).toString(), QStringLiteral("m4_5"));
        QCOMPARE(last.data(LectureListModel::VideoRole).value<VideoItem>().title, QStringLiteral("Trading psychology"));
        // Without a manager no lecture has a download.
        QCOMPARE(last.data(LectureListModel::DownloadStatusRole).value<DownloadStatus>(), DownloadStatus::Idle);
        QCOMPARE(last.data(LectureListModel::IsDownloadedRole).toBool(), false);

        // The same curriculum again (a reload that found nothing new) changes nothing; a new one is one reset.
        lectures.setModules(course());
        QCOMPARE(reset.count(), 1);
        QList<ModuleItem> changed = course();
        // Dropping m4 removes lecture 5, so the curriculum really differs and must cause the
        // second reset.
        changed.removeLast();
        lectures.setModules(changed);
        QCOMPARE(reset.count(), 2);
        QCOMPARE(lectureIds(lectures), QStringLiteral("1,2,3,4"));
    }

    void search_data()
    {
        // Each row gives the typed text, the expected lecture ids and the expected cards in the
        // format of cards().
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lectures");
        QTest::addColumn<QString>("cards");

        QTest::newRow("empty lists everything") << "" << "1,2,3,4,5" << "1 m1 2/2|2 m2 2/2|3 m3 0/0|4 m4 1/1";
        // Text made only of blanks counts as empty and lists everything.
        QTest::newRow("blanks list everything") << "  " << "1,2,3,4,5" << "1 m1 2/2|2 m2 2/2|3 m3 0/0|4 m4 1/1";
        // Under TRADING, m3 has no match and drops out, so m4's card becomes number 3. Each card
        // counts only its matching lectures.
        QTest::newRow("case is ignored") << "TRADING" << "1,4,5" << "1 m1 1/1|2 m2 1/1|3 m4 1/1";
        QTest::newRow("cards renumbered") << "psych" << "5" << "1 m4 1/1";
        // The leading blank is part of the searched text. Only "Intro to trading" has a blank
        // before "trading", while lectures 4 and 5 start with the word.
        QTest::newRow("leading blank kept") << " trading" << "1" << "1 m1 1/1";
        // Module m2 is titled "Options", yet only lecture 4 is listed, because lecture 3's own
        // title lacks the word.
        QTest::newRow("module titles are not searched") << "options" << "4" << "1 m2 1/1";
        // No match leaves both models without rows, rather than with empty cards.
        QTest::newRow("nothing") << "zzz" << "" << "";
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, lectures);
        QFETCH(QString, cards);
        LectureListModel source(nullptr);
        source.setModules(course());
        // The cards are derived from the filtered lectures: ModuleSearchModel reads the search
        // model, which reads the source.
        LectureSearchModel search(&source);
        ModuleSearchModel modules(&search);
        QAbstractItemModelTester sourceTester(&source);
        QAbstractItemModelTester searchTester(&search);
        QAbstractItemModelTester modulesTester(&modules);
        QSignalSpy sourceReset(&source, &QAbstractItemModel::modelReset);
        QSignalSpy sourceRemoved(&source, &QAbstractItemModel::rowsRemoved);
        QSignalSpy textChanged(&search, &LectureSearchModel::searchTextChanged);

        // Typed one keystroke at a time: the lectures beneath are never reset or removed.
        for (qsizetype typed = 1; typed <= text.size(); ++typed)
            search.setSearchText(text.left(typed));
        QCOMPARE(sourceReset.count(), 0);
        QCOMPARE(sourceRemoved.count(), 0);
        QCOMPARE(source.count(), 5);
        // Each prefix differs from the one before, so every keystroke emits searchTextChanged
        // once. The empty row sets no text and expects no signal.
        QCOMPARE(textChanged.count(), text.size());

        QCOMPARE(lectureIds(search), lectures);
        // The leading :: reaches the cards helper, which the local QString named cards hides here.
        QCOMPARE(::cards(modules), cards);
        // Each listed lecture carries its card's number and count.
        for (int row = 0; row < search.rowCount(); ++row) {
            const QModelIndex at = search.index(row);
            const QString key = at.data(LectureListModel::ModuleKeyRole).toString();
            const int number = at.data(LectureSearchModel::ModuleNumberRole).toInt();
            // ModuleNumberRole is one-based. Under TRADING, lecture 5 has number 3, and
            // modules.index(2) must be the m4 card with the same count.
            const QModelIndex card = modules.index(number - 1);
            QCOMPARE(card.data(ModuleListModel::ModuleKeyRole).toString(), key);
            QCOMPARE(at.data(LectureSearchModel::ModuleVideoCountRole), card.data(ModuleListModel::VideoCountRole));
        }
    }

    void aNewCurriculumRefiltersUnderTheSameText()
    {
        LectureListModel source(nullptr);
        LectureSearchModel search(&source);
        ModuleSearchModel modules(&search);
        QAbstractItemModelTester searchTester(&search);
        QAbstractItemModelTester modulesTester(&modules);
        // The text is set while the source is empty; loading the curriculum afterwards must
        // refilter under it without the text being set again.
        search.setSearchText(QStringLiteral("trading"));
        QCOMPARE(search.count(), 0);
        source.setModules(course());
        QCOMPARE(lectureIds(search), QStringLiteral("1,4,5"));
        // One card each for m1, m2 and m4; m3 has no lecture containing the word.
        QCOMPARE(modules.count(), 3);
    }

    void modulesAreOneRowEach()
    {
        ModuleListModel modules;
        QAbstractItemModelTester tester(&modules);
        modules.setModules(course());
        QCOMPARE(cards(modules), QStringLiteral("1 m1 2/2|2 m2 2/2|3 m3 0/0|4 m4 1/1"));
        // TotalVideosRole reports the declared 7, whereas the card string above counts the 1
        // listed lecture.
        QCOMPARE(modules.index(3).data(ModuleListModel::TotalVideosRole).toInt(), 7); // as the platform states it
    }

    // Notes and questions: a load is one reset, an added record one row inserted at the front.
    void recordListsAddAtTheFront()
    {
        NoteListModel notes;
        QuestionListModel questions;
        QAbstractItemModelTester notesTester(&notes);
        QAbstractItemModelTester questionsTester(&questions);
        QSignalSpy inserted(&notes, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&notes, &QAbstractItemModel::modelReset);
        QSignalSpy count(&notes, &NoteListModel::countChanged);

        NoteModel first;
        first.id = QStringLiteral("n1");
        first.title = QStringLiteral("First");
        // Shown as "01:15" below, so the fraction is dropped rather than rounded, which would give
        // "01:16".
        first.videoTimestamp = 75.9;
        notes.setNotes({first});
        QCOMPARE(reset.count(), 1);
        // A copy of the first note, so only id and title tell the two apart.
        NoteModel added = first;
        added.id = QStringLiteral("n2");
        added.title = QStringLiteral("Added");
        notes.prepend(added);
        QCOMPARE(inserted.count(), 1);
        // Argument 1 of rowsInserted is the first inserted row, 0 for the front.
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        QCOMPARE(reset.count(), 1);
        // countChanged fires for the load (0 to 1) and again for the prepend (1 to 2), while the
        // reset count stays at 1.
        QCOMPARE(count.count(), 2);
        QCOMPARE(notes.index(0).data(NoteListModel::TitleRole).toString(), QStringLiteral("Added"));
        QCOMPARE(notes.index(1).data(NoteListModel::FormattedTimestampRole).toString(), QStringLiteral("01:15"));
        QCOMPARE(notes.index(1).data(NoteListModel::NoteRole).value<NoteModel>().id, QStringLiteral("n1"));

        QaQuestion question;
        question.title = QStringLiteral("Why?");
        QaAnswer answer;
        answer.content = QStringLiteral("Because");
        question.answers = {answer};
        // An empty load, then a prepend into the empty list.
        questions.setQuestions({});
        questions.prepend(question);
        QCOMPARE(questions.count(), 1);
        QCOMPARE(questions.index(0).data(QuestionListModel::AnswerCountRole).toInt(), 1);
        QCOMPARE(questions.index(0).data(QuestionListModel::AnswersRole).toList().size(), 1);
    }
};

QTEST_MAIN(ListModelsTest)
#include "test_list_models.moc"
