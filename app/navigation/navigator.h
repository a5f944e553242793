#pragma once
// The page stack as screen states see it. A state asks for a route change here; the shell's
// StackView carries the request out through RouteTable.qml. The stack of route names is kept here
// too, so depth and currentRoute are known without QML (and testable without a window).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velcarion {

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Navigator is owned by VelcarionApp: use VelcarionApp.navigator")

    Q_PROPERTY(int depth READ depth NOTIFY depthChanged FINAL)
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY currentRouteChanged FINAL)

public:
    // Starts with the splash page, the shell's first page.
    explicit Navigator(QObject *parent = nullptr);

    int depth() const;
    QString currentRoute() const;
    // Bottom first.
    QStringList routes() const;

    Q_INVOKABLE void push(const QString &route, const QVariantMap &arguments = {});
    Q_INVOKABLE void replace(const QString &route, const QVariantMap &arguments = {});
    Q_INVOKABLE void pushAndRemoveAll(const QString &route, const QVariantMap &arguments = {});
    // The last page never leaves: pop at depth 1 does nothing.
    Q_INVOKABLE void pop();

signals:
    void pushRequested(const QString &route, const QVariantMap &arguments);
    void replaceRequested(const QString &route, const QVariantMap &arguments);
    void pushAndRemoveAllRequested(const QString &route, const QVariantMap &arguments);
    void popRequested();

    void depthChanged();
    void currentRouteChanged();

private:
    bool accepts(const QString &route, const char *operation) const;
    // Emits the change signals after the request, so listeners see the StackView already moved.
    void announce(int previousDepth, const QString &previousRoute);

    QStringList m_stack;
};

} // namespace velcarion
