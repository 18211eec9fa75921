#pragma once

#include <string>
#include <utility>

namespace yunfan {

// Why an engine step failed. Callers branch on `code` only.
struct EngineFailure {
  std::string code;     // stable snake_case
  std::string message;  // English sentence ending in a full stop
  std::string details;  // usually empty, else a decimal system error, exit code or probe status

  friend bool operator==(const EngineFailure&, const EngineFailure&) = default;
};

// The success data of a step that returns none.
struct NoValue {
  friend bool operator==(const NoValue&, const NoValue&) = default;
};

// The outcome of an engine step: `ok` with the fields of `Payload`, which name what the step
// returns, or not `ok` with the failure's `code`, `message` and `details` (the payload then stays
// empty). A failure passes to the next layer as it is: `Other::Failure(result)`.
template <typename Payload>
struct EngineResult : Payload, EngineFailure {
  bool ok = false;

  // Builds the payload from `fields`, in its declaration order.
  template <typename... Fields>
  static EngineResult Success(Fields&&... fields) {
    EngineResult result;
    static_cast<Payload&>(result) = Payload{std::forward<Fields>(fields)...};
    result.ok = true;
    return result;
  }

  static EngineResult Failure(EngineFailure failure) {
    EngineResult result;
    static_cast<EngineFailure&>(result) = std::move(failure);
    return result;
  }

  static EngineResult Failure(std::string code, std::string message, std::string details = {}) {
    return Failure(EngineFailure{std::move(code), std::move(message), std::move(details)});
  }

  const EngineFailure& failure() const { return *this; }

  friend bool operator==(const EngineResult&, const EngineResult&) = default;
};

}  // namespace yunfan
