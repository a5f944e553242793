#pragma once
// The Store tab: three fixed products whose buttons open the platform's web checkout page in the
// browser, with the student's name, e-mail and phone in the address. Nothing is bought here and
// nothing comes back.

#include "engine/task.h"
#include "models/user_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velcarion {

class AuthProvider;

class ShopScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_MOC_INCLUDE("providers/auth_provider.h")
    Q_PROPERTY(velcarion::AuthProvider *authProvider MEMBER m_auth NOTIFY inputsChanged REQUIRED FINAL)

public:
    enum Product { Book, Course, Bundle };
    Q_ENUM(Product)

    explicit ShopScreenState(QObject *parent = nullptr);

    // platformBaseUrl, the product's checkout path, then "?name=", "&email=", "&phone=" with the
    // user's values percent-encoded (empty when there is no user or no value).
    static QString checkoutAddress(Product product, const std::optional<UserModel> &user);

    // A purchase button: composes the address now and opens it (not awaited).
    Q_INVOKABLE void buy(velcarion::ShopScreenState::Product product);

    // External application first, then the default way; a request that raises is logged. When no
    // browser opened, a snack bar (while the tab is shown) gives the address to copy.
    Task<void> openUrl(QString address);

signals:
    void inputsChanged();

private:
    AuthProvider *m_auth = nullptr;
};

} // namespace velcarion
