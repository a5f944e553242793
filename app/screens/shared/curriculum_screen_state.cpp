/*
 * Hands a curriculum holder over to a course screen: the connections kept for the previous holder
 * are cut, the new holder's coarse change signal is routed to curriculumChanged(), and the
 * subclass adds what else it follows. The screen is then told once; reloadCurriculum() starts a
 * load on whichever holder is set.
 */
#include "screens/shared/curriculum_screen_state.h"

#include "providers/curriculum_provider.h"

namespace velcarion {

CurriculumScreenState::CurriculumScreenState(QObject *parent) : CourseScreenState(parent) {}

CurriculumScreenState::~CurriculumScreenState() = default;

void CurriculumScreenState::setCurriculumProvider(CurriculumProvider *curriculum)
{
    if (m_curriculum == curriculum)
        return;
    // Cuts every connection made for the previous holder, including those a subclass made through
    // follow(), so the old holder no longer reaches this screen.
    for (const auto &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    m_curriculum = curriculum;
    // The coarse signal follows every change of the modules, the loading flag and the error.
    if (curriculum)
        follow(connect(curriculum, &CurriculumProvider::changed, this, &CurriculumScreenState::curriculumChanged));
    takeCurriculum(curriculum);
    emit inputsChanged();
    // Called directly, so the screen recomputes from the new holder's state even though the holder
    // emitted nothing.
    curriculumChanged();
}

void CurriculumScreenState::reloadCurriculum()
{
    if (m_curriculum)
        detach(m_curriculum, m_curriculum->loadCurriculum());
}

} // namespace velcarion
