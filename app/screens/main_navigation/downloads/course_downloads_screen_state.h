#pragma once
// The Downloads tab: the module cards with a download control per lecture, "Download Chapter" per
// card, and the way to the downloaded-lectures page. Only a new download ("Download", "Download
// Chapter") needs enrolment; resume, pause, cancel and "Play Offline" act on what exists.

#include "screens/shared/curriculum_tab_state.h"

#include <QtQml/qqmlregistration.h>

namespace velcarion {

class DownloadManager;

class CourseDownloadsScreenState : public velcarion::CurriculumTabState {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("services/download_manager.h")
    Q_PROPERTY(velcarion::DownloadManager *downloadManager MEMBER m_downloads NOTIFY inputsChanged REQUIRED FINAL)

public:
    explicit CourseDownloadsScreenState(QObject *parent = nullptr);
    ~CourseDownloadsScreenState() override;

    // The row's "Download": starts the transfer and says so, or asks for enrolment.
    Q_INVOKABLE void download(int row);
    // "Resume" of a paused download.
    Q_INVOKABLE void resume(int row);
    Q_INVOKABLE void pause(int row);
    Q_INVOKABLE void cancel(int row);
    // "Play Offline": the lecture screen with the local file only.
    Q_INVOKABLE void playOffline(int row);
    // "Download Chapter" of the card of row: every listed lecture not yet completed.
    Q_INVOKABLE void downloadChapter(int row);
    Q_INVOKABLE void openDownloadedLectures();

    // The row's "Downloading: P% (speed)" line; "Downloading: P%" while there is no speed to show.
    Q_INVOKABLE static QString progressLine(double progress, const QString &speedText);

private:
    DownloadManager *m_downloads = nullptr;
};

} // namespace velcarion
