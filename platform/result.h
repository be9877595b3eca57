#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace quenvaro {

// A value or the reason why there is none, ready to be shown as one log line.
template <typename T>
class Result {
  public:
    static Result success(T value) { return Result(std::move(value), QString(), QString()); }
    // code: the translation service's own error_code when the failure is its error answer, so
    // that a caller can tell an error that will fail every request from one that may pass.
    static Result failure(QString reason, QString code = QString()) {
        return Result(std::nullopt, std::move(reason), std::move(code));
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const QString& error() const { return error_; }
    const QString& errorCode() const { return errorCode_; }

  private:
    Result(std::optional<T> value, QString error, QString errorCode)
        : value_(std::move(value)), error_(std::move(error)), errorCode_(std::move(errorCode)) {}

    std::optional<T> value_;
    QString error_;
    QString errorCode_;
};

}  // namespace quenvaro
