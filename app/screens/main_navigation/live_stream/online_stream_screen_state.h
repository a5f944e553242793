#pragma once
// The Live Stream tab: the module cards whose lectures each stream in the lecture screen, even when
// the lecture's file is downloaded. A student without access gets the enrolment dialog instead.

#include "screens/shared/curriculum_tab_state.h"

#include <QtQml/qqmlregistration.h>

namespace velcarion {

class OnlineStreamScreenState : public velcarion::CurriculumTabState {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit OnlineStreamScreenState(QObject *parent = nullptr);
    ~OnlineStreamScreenState() override;

    // "Stream" of the lecture of row.
    Q_INVOKABLE void stream(int row);
    // The duration under a lecture's title: none for 0 s and for exactly 600 s.
    Q_INVOKABLE static QString durationText(int durationSeconds);
};

} // namespace velcarion
