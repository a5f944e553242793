// The orders list and the payment verification.

#include "services/api_service.h"

#include "core/http_client.h"
#include "models/order_model.h"
#include "services/api_operation.h"

namespace velcarion {

namespace {

QList<OrderModel> readOrders(const Json &body)
{
    QList<OrderModel> orders;
    auto it = body.find("orders");
    if (it == body.end() || it->is_null())
        return orders;
    if (!it->is_array())
        throw api::BodyError(QStringLiteral("type error: \"orders\" must be a list, got %1").arg(it->type_name()));
    orders.reserve(qsizetype(it->size()));
    for (const Json &element : *it) {
        if (!element.is_object())
            throw api::BodyError(QStringLiteral("type error: every order must be a map, got %1").arg(element.type_name()));
        orders.append(OrderModel::fromJson(element));
    }
    return orders;
}

} // namespace

Task<ApiResponse<QList<OrderModel>>> ApiService::getUserOrders()
{
    const QString fallback = QStringLiteral("Failed to load orders");
    try {
        HttpResponse response = co_await m_httpClient->get(QStringLiteral("/api/v1/app/orders"));
        // An empty body is a failure like one without "error"; a body that is no map cannot be read.
        if (response.kind == BodyKind::None || (response.kind == BodyKind::Json && response.json.is_null()))
            co_return ApiResponse<QList<OrderModel>>::fail(fallback);
        const Json &body = api::requireObject(response);
        co_return api::readAnswer<QList<OrderModel>>(body, readOrders, fallback);
    } catch (...) {
        co_return ApiResponse<QList<OrderModel>>::fail(api::failureText(std::current_exception()));
    }
}

Task<ApiResponse<Json>> ApiService::verifyRazorpayPayment(Json body)
{
    // Whoever keeps the payment needs to know whether the backend answered, and with what status.
    int status = 0;
    QString failure;
    try {
        HttpResponse response = co_await m_httpClient->post(QStringLiteral("/api/v1/app/orders/verify"), body);
        status = response.status;
        const Json &answer = api::requireObject(response);
        // The whole answer is the data, also when it reports a failure.
        ApiResponse<Json> result;
        result.status = status;
        result.success = api::isSuccess(answer);
        result.data = answer;
        result.error = api::errorMember(answer);
        co_return result;
    } catch (const HttpException &error) {
        if (error.response())
            status = error.response()->status;
        failure = api::failureText(std::current_exception());
    } catch (...) {
        failure = api::failureText(std::current_exception());
    }
    ApiResponse<Json> failed = ApiResponse<Json>::fail(failure);
    failed.status = status;
    co_return failed;
}

} // namespace velcarion
