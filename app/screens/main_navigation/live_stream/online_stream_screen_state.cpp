/*
 * Drives the Live Stream tab: a row of the card list becomes a forced-stream push of the lecture
 * screen, once the row holds a lecture, a navigator exists and the student is enrolled.
 * durationText reuses VideoItem's duration formatting.
 */
#include "screens/main_navigation/live_stream/online_stream_screen_state.h"

#include "listmodels/module_card_list_model.h"
#include "navigation/navigator.h"
#include "navigation/routes.h"

#include <QVariantMap>

namespace velcarion {

OnlineStreamScreenState::OnlineStreamScreenState(QObject *parent) : CurriculumTabState(parent) {}

OnlineStreamScreenState::~OnlineStreamScreenState() = default;

void OnlineStreamScreenState::stream(int row)
{
    const VideoItem video = cards()->lectureAt(row);
    // A row without a lecture id is ignored before enrolment is checked, so no dialog is shown for
    // it.
    if (video.id.isEmpty() || !navigator())
        return;
    if (!enrolled()) {
        emit enrolmentRequired();
        return;
    }
    // While a search is active the lecture screen gets the module as listed: only its matching lectures.
    navigator()->push(routes::lecture, routes::lectureArguments(video, cards()->filteredModuleOfCard(row),
                                                                routes::LecturePlayback::ForceStream));
}

QString OnlineStreamScreenState::durationText(int durationSeconds)
{
    // Zero, negative and exactly 600 seconds give no text. Any other value is formatted through a
    // throwaway VideoItem.
    if (durationSeconds <= 0 || durationSeconds == 600)
        return {};
    VideoItem video;
    video.durationSeconds = durationSeconds;
    return video.formattedDuration();
}

} // namespace velcarion
