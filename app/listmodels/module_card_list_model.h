#pragma once
// The rows of a module-card list as one flat model, for one lazily built ListView: each card's header
// row followed, while the card is expanded, by the rows of its lectures.
//
// It follows the curriculum search (LectureSearchModel): its listed modules become the cards, numbered
// as it numbers them, and its listed lectures their rows. Lecture rows take every role of the lecture
// list beneath, so a download report on one lecture changes that one row.
//
// A search change reaches the view as row removals and insertions against what it shows (never a
// reset), so the rows that stay keep their delegates; a new curriculum resets the rows. Each card
// starts expanded when it is the first card and collapsed otherwise, until it is toggled.

#include "listmodels/lecture_search_model.h"
#include "models/module_item.h"
#include "models/video_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVector>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class ModuleCardListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the screen states")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
    Q_PROPERTY(int cardCount READ cardCount NOTIFY countChanged FINAL)

public:
    // Card rows' own roles; lecture rows take the lecture model's roles (shifted above these).
    enum Role {
        IsCardRole = Qt::UserRole + 1,
        CardNumberRole,   // 1 for the first card of the filtered list
        CardTitleRole,
        LectureCountRole, // lectures in the filtered module
        ExpandedRole,
        CardFirstRole = IsCardRole,
        CardLastRole = ExpandedRole,
    };
    Q_ENUM(Role)

    explicit ModuleCardListModel(QObject *parent = nullptr);
    ~ModuleCardListModel() override;

    void setSearch(LectureSearchModel *search);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int cardCount() const { return m_cardCount; }
    Q_INVOKABLE bool isCard(int row) const;
    Q_INVOKABLE bool isExpanded(int row) const;
    // Expands or collapses the card of row (a card row); its lecture rows are inserted or removed.
    Q_INVOKABLE void setExpanded(int row, bool expanded);
    Q_INVOKABLE void toggle(int row) { setExpanded(row, !isExpanded(row)); }
    Q_INVOKABLE void expandAll();
    // The row of the card holding row (itself for a card row), -1 when out of range.
    Q_INVOKABLE int cardRowOf(int row) const;

    // The card's module as the curriculum holds it.
    ModuleItem moduleOfCard(int row) const;
    // The card's module as listed: only the matching lectures, totalVideos their number.
    ModuleItem filteredModuleOfCard(int row) const;
    // The card's lectures as listed (during a search only the matching ones), in order.
    QList<VideoItem> lecturesOfCard(int row) const;
    // The lecture of a lecture row (an empty one for a card row).
    VideoItem lectureAt(int row) const;

signals:
    void countChanged();

private:
    struct Row {
        int module = 0;   // the module's index in the curriculum
        int lecture = -1; // the lecture list's row; -1 for the card
        qint64 key() const { return (qint64(module) << 32) | qint64(lecture + 1); }
    };
    struct Card {
        int number = 0; // 1-based; 0 when the module has no card
        int count = 0;
        bool expanded = false;
    };

    void finishReset();
    void beginCurriculumChange();
    void endCurriculumChange();
    void sync();
    // The rows the search gives now, and the card of each module.
    QList<Row> computeRows(QVector<Card> &cards) const;
    void applyRows(const QList<Row> &rows, const QVector<Card> &cards);
    void rebuildLookups();
    void forwardLectureChange(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    int moduleCount() const;

    QPointer<LectureSearchModel> m_search;
    QPointer<LectureListModel> m_lectures;

    QList<Row> m_rows;
    QVector<Card> m_cards;              // per module
    QHash<int, bool> m_toggled;         // module -> expanded, once the student toggled it
    QVector<int> m_rowOfLecture;        // lecture row -> flat row, -1 when not shown
    QVector<int> m_rowOfModule;         // module -> flat row of its card, -1 when none
    int m_cardCount = 0;
    bool m_resetting = false;
};

} // namespace velcarion
