/*
 * Starts the curriculum load without awaiting it, then replaces the entry screen with the main
 * navigation; the curriculum holder and navigator must already be set.
 */
#include "screens/shared/entry_screen_state.h"

#include "engine/task.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"
#include "providers/curriculum_provider.h"

namespace velcarion {

EntryScreenState::EntryScreenState(QObject *parent) : QObject(parent) {}

EntryScreenState::~EntryScreenState() = default;

void EntryScreenState::enterMainNavigation()
{
    detach(m_curriculum, m_curriculum->loadCurriculum());
    m_navigator->replace(routes::mainNavigation);
}

} // namespace velcarion
