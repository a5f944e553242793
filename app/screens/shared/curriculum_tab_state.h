#pragma once
// What the Downloads and Live Stream tabs share: the curriculum loaded after the first frame, the body
// they show (loading, the error panel with "Retry", or the list), the shared search text, the module
// cards with their lecture rows, and the enrolment dialog asked for when a student without access
// starts something new.

#include "screens/shared/curriculum_screen_state.h"

#include <QtQml/qqmlregistration.h>

namespace velcarion {

class ModuleCardListModel;

class CurriculumTabState : public velcarion::CurriculumScreenState {
    Q_OBJECT
    QML_ANONYMOUS

    Q_MOC_INCLUDE("listmodels/module_card_list_model.h")
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged FINAL)
    // The body as views test it: the spinner, the error panel, or (neither) the list.
    Q_PROPERTY(bool loading READ loading NOTIFY bodyChanged FINAL)
    Q_PROPERTY(bool showsError READ showsError NOTIFY bodyChanged FINAL)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyChanged FINAL)
    // The search text the curriculum holder keeps for both tabs.
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(velcarion::ModuleCardListModel *cards READ cards CONSTANT FINAL)

public:
    enum class Body { Loading, Error, List };
    Q_ENUM(Body)

    explicit CurriculumTabState(QObject *parent = nullptr);
    ~CurriculumTabState() override;

    // Loading while a load runs; the error panel only when the load failed and no modules are held.
    Body body() const;
    bool loading() const { return m_body == Body::Loading; }
    bool showsError() const { return m_body == Body::Error; }
    QString errorText() const;
    QString searchText() const;
    ModuleCardListModel *cards() const { return m_cards; }

    Q_INVOKABLE void setSearchText(const QString &text);
    // The curriculum "Retry": loads again without waiting.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleCard(int row);

signals:
    void bodyChanged();
    void searchTextChanged();
    // A student without access tried to start something new.
    void enrolmentRequired();

protected:
    void afterFirstFrame() override;
    void curriculumChanged() override;
    void takeCurriculum(CurriculumProvider *curriculum) override;

private:
    ModuleCardListModel *m_cards;
    Body m_body = Body::List;
    QString m_searchText;
    QString m_errorText;
};

} // namespace velcarion
