#pragma once
// What the splash and the sign-in screen share: the navigator, session and curriculum holders they are
// given, and the way on once a student is signed in: the curriculum load is started and the screen
// is replaced, for good, by the main navigation.

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class AuthProvider;
class CurriculumProvider;
class Navigator;

class EntryScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_MOC_INCLUDE("providers/curriculum_provider.h")
    Q_PROPERTY(velcarion::Navigator *navigator MEMBER m_navigator NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::AuthProvider *authProvider MEMBER m_auth NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::CurriculumProvider *curriculumProvider MEMBER m_curriculum NOTIFY inputsChanged REQUIRED FINAL)

public:
    explicit EntryScreenState(QObject *parent = nullptr);
    ~EntryScreenState() override;

    void classBegin() override {}

signals:
    void inputsChanged();

protected:
    Navigator *navigator() const { return m_navigator; }
    AuthProvider *authProvider() const { return m_auth; }
    // Starts the curriculum load (not awaited) and replaces this screen by the main navigation.
    void enterMainNavigation();

private:
    Navigator *m_navigator = nullptr;
    AuthProvider *m_auth = nullptr;
    CurriculumProvider *m_curriculum = nullptr;
};

} // namespace velcarion
