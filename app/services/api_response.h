#pragma once
// The result record of every backend operation.

#include <QString>

#include <optional>

namespace velcarion {

template <typename T>
struct ApiResponse {
    bool success = false;
    std::optional<T> data;
    std::optional<QString> error;
    // The HTTP status of the answer, 0 when none arrived (no connection, a time-out).
    int status = 0;

    static ApiResponse ok(T value) { return ApiResponse{true, std::move(value), std::nullopt}; }
    static ApiResponse fail(QString text) { return ApiResponse{false, std::nullopt, std::move(text)}; }
};

} // namespace velcarion
