#pragma once
// What the course screens share (the Home, Downloads and Live Stream tabs and the downloaded-lectures
// page): the navigator and session they are given, the enrolment test, the access refresh with its
// snack bar, the route to the course detail, and start-up work run once the screen's first frame is
// on screen. The subclasses are created by their views, as children of the view's items.

#include "engine/task.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class AuthProvider;
class Navigator;

class CourseScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS

    Q_MOC_INCLUDE("navigation/navigator.h")
    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_PROPERTY(velcarion::Navigator *navigator MEMBER m_navigator NOTIFY inputsChanged REQUIRED FINAL)
    Q_PROPERTY(velcarion::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY inputsChanged REQUIRED FINAL)
    // The screens' enrolment test: entitlements with course access or offline access.
    Q_PROPERTY(bool enrolled READ enrolled NOTIFY sessionChanged FINAL)

public:
    static inline const QString accessRefreshedText = QStringLiteral("Access status refreshed");

    explicit CourseScreenState(QObject *parent = nullptr);
    ~CourseScreenState() override;

    Navigator *navigator() const { return m_navigator; }
    AuthProvider *authProvider() const { return m_auth; }
    void setAuthProvider(AuthProvider *auth);
    bool enrolled() const;

    // The access refresh: refreshes the entitlements, then, while the screen lives, the snack bar
    // "Access status refreshed", whether or not anything changed.
    Q_INVOKABLE void refreshAccess();
    // Pushes the course detail over this screen.
    Q_INVOKABLE void openCourseDetail();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    // The session holder told its listeners (user, entitlements).
    void sessionChanged();

protected:
    // Runs once, after the first frame that shows the screen.
    virtual void afterFirstFrame() {}
    // Refreshes the entitlements, then shows text on the accent green if this state still lives.
    Task<void> refreshAccessWith(QString text);

private:
    Task<void> waitForFirstFrame();

    Navigator *m_navigator = nullptr;
    AuthProvider *m_auth = nullptr;
};

} // namespace velcarion
