#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "core/errors/app_exception.h"

// The successful side of a Result; Success<void> holds nothing.
template <typename T>
struct Success {
  T value;
};
template <>
struct Success<void> {};
template <typename T>
Success(T) -> Success<T>;

// The failed side of a Result.
struct Failure {
  AppException error;
};

// An immutable two-way outcome that session operations return instead of raising.
template <typename T>
class Result {
 public:
  Result(Success<T> success) : _outcome(std::move(success)) {}
  Result(Failure failure) : _outcome(std::move(failure)) {}

  bool isSuccess() const { return std::holds_alternative<Success<T>>(_outcome); }
  bool isFailure() const { return !isSuccess(); }

  // The held value; only valid on a success.
  template <typename U = T>
  requires(!std::is_void_v<U>) const U& value() const {
    return std::get<Success<T>>(_outcome).value;
  }

  // The held exception; only valid on a failure.
  const AppException& error() const { return std::get<Failure>(_outcome).error; }

  // Calls exactly one handler (the failure handler with the exception, or the success handler
  // with the value) and returns what it returns.
  template <typename OnFailure, typename OnSuccess>
  decltype(auto) fold(OnFailure&& onFailure, OnSuccess&& onSuccess) const {
    if (const auto* failure = std::get_if<Failure>(&_outcome)) {
      return std::forward<OnFailure>(onFailure)(failure->error);
    }
    if constexpr (std::is_void_v<T>) {
      return std::forward<OnSuccess>(onSuccess)();
    } else {
      return std::forward<OnSuccess>(onSuccess)(std::get<Success<T>>(_outcome).value);
    }
  }

 private:
  std::variant<Success<T>, Failure> _outcome;
};
