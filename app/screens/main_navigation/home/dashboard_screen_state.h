#pragma once
// The Home tab: the student's card, the enrolment card (the way to the other tabs, or the access
// refresh and the web checkout), and the lecture to continue with: the last one opened, found in the
// whole curriculum, else the first. Every visit refreshes the entitlements, reloads the curriculum and
// checks for an update after the first frame; returning from the lecture page reads the last-played
// entries again.

#include "engine/task.h"
#include "models/module_item.h"
#include "models/user_model.h"
#include "models/video_item.h"
#include "screens/shared/curriculum_screen_state.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class DashboardScreenState : public velcarion::CurriculumScreenState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString displayName READ displayName NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString initial READ initial NOTIFY sessionChanged FINAL)
    Q_PROPERTY(QString email READ email NOTIFY sessionChanged FINAL)
    // "" when not enrolled.
    Q_PROPERTY(QString validityText READ validityText NOTIFY sessionChanged FINAL)

    Q_PROPERTY(Continue continueState READ continueState NOTIFY continueChanged FINAL)
    Q_PROPERTY(QString continueChip READ continueChip NOTIFY continueChanged FINAL)
    Q_PROPERTY(QString continueButton READ continueButton NOTIFY continueChanged FINAL)
    Q_PROPERTY(QString continueModuleTitle READ continueModuleTitle NOTIFY continueChanged FINAL)
    Q_PROPERTY(QString continueLectureTitle READ continueLectureTitle NOTIFY continueChanged FINAL)

    // A pull to refresh (or the refresh action) is running.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged FINAL)

public:
    // What shows under "Continue Learning".
    enum class Continue { Loading, Lecture, Nothing, NoCurriculum };
    Q_ENUM(Continue)

    struct Choice {
        std::optional<VideoItem> video;
        ModuleItem module;
    };

    static inline const QString accountRefreshedText = QStringLiteral("Account status refreshed");

    explicit DashboardScreenState(QObject *parent = nullptr);
    ~DashboardScreenState() override;

    QString displayName() const;
    QString initial() const;
    QString email() const;
    QString validityText() const;
    Continue continueState() const;
    QString continueChip() const;
    QString continueButton() const;
    QString continueModuleTitle() const { return m_choice.module.title; }
    QString continueLectureTitle() const { return m_choice.video ? m_choice.video->title : QString(); }
    bool refreshing() const { return m_refreshing; }

    // "Resume Video" / "Start Lecture".
    Q_INVOKABLE void continueLecture();
    // Pull to refresh: entitlements and curriculum side by side, refreshing until both end.
    Q_INVOKABLE void refresh();
    // "Refresh Access Status".
    Q_INVOKABLE void refreshAccountStatus();
    // "Enroll in Masterclass (Razorpay Checkout)": the web checkout in the browser.
    Q_INVOKABLE void openCheckout();

    // The last-played entries, read again (start-up and the return from the lecture page).
    Task<void> loadLastPlayed();

    // The lecture to offer: the first lecture with the stored id in a module with the stored key
    // (every module with that key is searched, in order), else the first lecture of the first module.
    static Choice chooseLecture(const QList<ModuleItem> &modules, const std::optional<QString> &moduleKey,
                                const std::optional<QString> &videoId);
    // The web checkout address with the student's name, e-mail and mobile encoded as URI components.
    static QString checkoutAddress(const QString &platformBaseUrl, const std::optional<UserModel> &user);

    void componentComplete() override;

signals:
    void continueChanged();
    void refreshingChanged();

protected:
    void afterFirstFrame() override;
    // The lecture to offer follows the curriculum.
    void curriculumChanged() override { updateChoice(); }

private:
    void updateChoice();
    void watchForReturn();
    Task<void> runRefresh();

    std::optional<QString> m_lastModuleKey;
    std::optional<QString> m_lastVideoId;
    Choice m_choice;
    bool m_refreshing = false;
    int m_returnDepth = 0; // the navigator's depth under the lecture page pushed from here; 0: none
};

} // namespace velcarion
