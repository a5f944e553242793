/*
 * Derives the tab body from the holder's loading flag, error and modules, and mirrors the holder's
 * search query into searchText. Search edits go to the holder and return through its
 * searchQueryChanged signal; with no holder they are dropped. The first load starts after the
 * first frame.
 */
#include "screens/shared/curriculum_tab_state.h"

#include "listmodels/module_card_list_model.h"
#include "providers/curriculum_provider.h"

namespace velcarion {

CurriculumTabState::CurriculumTabState(QObject *parent)
    : CurriculumScreenState(parent), m_cards(new ModuleCardListModel(this))
{
}

CurriculumTabState::~CurriculumTabState() = default;

void CurriculumTabState::takeCurriculum(CurriculumProvider *curriculum)
{
    m_cards->setSearch(curriculum ? curriculum->searchModel() : nullptr);
    if (curriculum) {
        // Cut at the next hand-over through follow(); the comparison keeps a repeated query from
        // emitting.
        follow(connect(curriculum, &CurriculumProvider::searchQueryChanged, this, [this, curriculum] {
            if (m_searchText != curriculum->searchQuery()) {
                m_searchText = curriculum->searchQuery();
                emit searchTextChanged();
            }
        }));
        m_searchText = curriculum->searchQuery();
    }
    emit searchTextChanged();
}

CurriculumTabState::Body CurriculumTabState::body() const { return m_body; }

QString CurriculumTabState::errorText() const
{
    return curriculumProvider() ? curriculumProvider()->errorMessageText() : QString();
}

QString CurriculumTabState::searchText() const { return m_searchText; }

void CurriculumTabState::curriculumChanged()
{
    const CurriculumProvider *curriculum = curriculumProvider();
    // Example: a running load with an error still gives Loading, and a failed reload that holds
    // modules gives List, so the list stays shown.
    Body body = Body::List;
    if (curriculum && curriculum->isLoading())
        body = Body::Loading;
    else if (curriculum && curriculum->errorMessage() && curriculum->modules().isEmpty())
        body = Body::Error;
    const QString error = errorText();
    // bodyChanged also notifies errorText, so a changed error text alone emits it.
    if (body == m_body && error == m_errorText)
        return;
    m_body = body;
    m_errorText = error;
    emit bodyChanged();
}

void CurriculumTabState::setSearchText(const QString &text)
{
    if (CurriculumProvider *curriculum = curriculumProvider())
        curriculum->setSearchQuery(text);
}

void CurriculumTabState::retry() { reloadCurriculum(); }

void CurriculumTabState::toggleCard(int row) { m_cards->toggle(row); }

void CurriculumTabState::afterFirstFrame() { retry(); }

} // namespace velcarion
