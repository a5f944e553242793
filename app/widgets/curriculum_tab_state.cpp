/*
 * Screen state of the curriculum tab over a CurriculumProvider. It copies the provider's search
 * query into its own searchText, hands the provider's search model to the module card list, and
 * reduces the provider's loading flag, error and modules to one body value. A provider must be
 * bound before retry or searchText writes do anything; with none bound, the body is List and
 * errorText is empty.
 */
#include "widgets/curriculum_tab_state.h"

#include "listmodels/module_card_list_model.h"
#include "providers/curriculum_provider.h"

namespace velcarion {

CurriculumTabState::CurriculumTabState(QObject *parent)
    : CourseScreenState(parent), m_cards(new ModuleCardListModel(this))
{
}

CurriculumTabState::~CurriculumTabState() = default;

void CurriculumTabState::setCurriculumProvider(CurriculumProvider *curriculum)
{
    if (m_curriculum == curriculum)
        return;
    // Cuts the old provider's connections so its signals no longer reach this state.
    for (const auto &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    m_curriculum = curriculum;
    if (curriculum) {
        // The coarse signal follows every change of the modules, the loading flag and the error.
        m_connections << connect(curriculum, &CurriculumProvider::changed, this, &CurriculumTabState::updateBody)
                      << connect(curriculum, &CurriculumProvider::searchQueryChanged, this, [this] {
                             // A query set through setSearchText comes back here through the
                             // provider; searchTextChanged is emitted only when the text really
                             // differs.
                             if (m_searchText != m_curriculum->searchQuery()) {
                                 m_searchText = m_curriculum->searchQuery();
                                 emit searchTextChanged();
                             }
                         });
        m_cards->setSearch(curriculum->searchModel());
        m_searchText = curriculum->searchQuery();
    } else {
        m_cards->setSearch(nullptr);
    }
    // Emitted without comparing, so views bound to the previous provider always refresh.
    emit inputsChanged();
    emit searchTextChanged();
    updateBody();
}

CurriculumTabState::Body CurriculumTabState::body() const { return m_body; }

QString CurriculumTabState::errorText() const
{
    return m_curriculum ? m_curriculum->errorMessageText() : QString();
}

QString CurriculumTabState::searchText() const { return m_searchText; }

void CurriculumTabState::updateBody()
{
    Body body = Body::List;
    // Loading wins over an error, and an error takes the whole body only when there are no
    // modules, so modules already shown stay listed under a failed reload.
    if (m_curriculum && m_curriculum->isLoading())
        body = Body::Loading;
    else if (m_curriculum && m_curriculum->errorMessage() && m_curriculum->modules().isEmpty())
        body = Body::Error;
    const QString error = errorText();
    // errorText is compared too, so a new message under an unchanged Error body still emits
    // bodyChanged.
    if (body == m_body && error == m_errorText)
        return;
    m_body = body;
    m_errorText = error;
    emit bodyChanged();
}

void CurriculumTabState::setSearchText(const QString &text)
{
    if (m_curriculum)
        m_curriculum->setSearchQuery(text);
}

void CurriculumTabState::retry()
{
    if (m_curriculum)
        Task<void> loading = m_curriculum->loadCurriculum();
}

void CurriculumTabState::toggleCard(int row) { m_cards->toggle(row); }

// The first load waits for the tab's first presented frame and goes through retry, so it also
// needs a bound provider.
void CurriculumTabState::afterFirstFrame() { retry(); }

} // namespace velcarion
