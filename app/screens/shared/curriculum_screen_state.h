#pragma once
// A course screen that follows the curriculum holder (the Home tab and the course lists): the holder
// is its input, and every change the holder tells through its coarse signal (modules, loading flag,
// error) reaches curriculumChanged(), as does the hand-over itself.

#include "screens/shared/course_screen_state.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class CurriculumProvider;

class CurriculumScreenState : public velcarion::CourseScreenState {
    Q_OBJECT
    QML_ANONYMOUS

    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider READ curriculumProvider WRITE setCurriculumProvider NOTIFY inputsChanged REQUIRED FINAL)

public:
    explicit CurriculumScreenState(QObject *parent = nullptr);
    ~CurriculumScreenState() override;

    CurriculumProvider *curriculumProvider() const { return m_curriculum; }
    void setCurriculumProvider(CurriculumProvider *curriculum);

protected:
    // After a hand-over (also to none) and after each change the holder tells.
    virtual void curriculumChanged() = 0;
    // During a hand-over, before inputsChanged: what else the screen follows of the new holder
    // (nullptr: none). Connections made through follow() end with the next hand-over.
    virtual void takeCurriculum(CurriculumProvider *curriculum) { Q_UNUSED(curriculum); }
    void follow(const QMetaObject::Connection &connection) { m_connections << connection; }
    // Loads the curriculum again without waiting (nothing without a holder).
    void reloadCurriculum();

private:
    CurriculumProvider *m_curriculum = nullptr;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace velcarion
