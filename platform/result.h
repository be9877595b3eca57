#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace quenvaro {

// A value or the reason why there is none, ready to be shown as one log line.
template <typename T>
class Result {
  public:
    static Result success(T value) { return Result(std::move(value), QString()); }
    static Result failure(QString reason) { return Result(std::nullopt, std::move(reason)); }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    const QString& error() const { return error_; }

  private:
    Result(std::optional<T> value, QString error)
        : value_(std::move(value)), error_(std::move(error)) {}

    std::optional<T> value_;
    QString error_;
};

}  // namespace quenvaro
