#pragma once
// The downloaded-lectures page: opening a saved lecture in the lecture screen, deleting one after the
// view's confirmation, and the enrolment box's actions for a student without access (who can still
// open and delete every listed lecture).

#include "models/download_item.h"
#include "models/module_item.h"
#include "models/video_item.h"
#include "screens/shared/course_screen_state.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <utility>

namespace velcarion {

class CompletedDownloadsModel;
class CurriculumProvider;
class DownloadListModel;
class DownloadManager;

class DownloadsScreenState : public velcarion::CourseScreenState {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_MOC_INCLUDE("services/download_manager.h")
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider MEMBER m_curriculum NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::DownloadManager *downloadManager READ downloadManager WRITE setDownloadManager NOTIFY inputsChanged REQUIRED FINAL)
    // The manager's completed downloads, in its order; null without a manager.
    Q_MOC_INCLUDE("listmodels/completed_downloads_model.h")
    Q_PROPERTY(velcarion::CompletedDownloadsModel *completedDownloads READ completedDownloads NOTIFY inputsChanged FINAL)

public:
    explicit DownloadsScreenState(QObject *parent = nullptr);
    ~DownloadsScreenState() override;

    DownloadManager *downloadManager() const { return m_downloads; }
    void setDownloadManager(DownloadManager *downloads);
    CompletedDownloadsModel *completedDownloads() const { return m_completed.get(); }

    // Opens the lecture of a listed download (the lecture screen picks the local file).
    Q_INVOKABLE void open(const velcarion::DownloadItem &item);
    // "Delete" of the confirmation: deletes the file and the entry, not awaited.
    Q_INVOKABLE void deleteDownload(const QString &subject, const QString &videoId);

    // "Total Storage Used" without its unit: bytes in MB with one decimal.
    Q_INVOKABLE static QString storageText(qint64 bytes);
    // The delete dialog's body for a lecture title.
    Q_INVOKABLE static QString deleteQuestion(const QString &title);
    // The curriculum lecture and module of a download: the last module with the item's key that holds
    // the lecture; else both built from the item alone (the module titled with the key in capitals).
    static std::pair<VideoItem, ModuleItem> lectureFor(const QList<ModuleItem> &modules, const DownloadItem &item);

private:
    CurriculumProvider *m_curriculum = nullptr;
    DownloadManager *m_downloads = nullptr;
    // Made over the manager, the completed ones over the whole list (declared first: goes last).
    std::unique_ptr<DownloadListModel> m_downloadList;
    std::unique_ptr<CompletedDownloadsModel> m_completed;
};

} // namespace velcarion
