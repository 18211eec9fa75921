#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

template <typename Signature>
class RequiredAction;

// A page's action that must be wired: it has no default and takes no null, so an actions struct
// that leaves one out does not compile. Give it a callable that is not empty.
template <typename Result, typename... Arguments>
class RequiredAction<Result(Arguments...)> {
 public:
  template <typename Action>
  requires(std::is_invocable_r_v<Result, Action&, Arguments...> &&
           !std::is_same_v<std::decay_t<Action>, std::nullptr_t> &&
           !std::is_same_v<std::decay_t<Action>, RequiredAction>) RequiredAction(Action action)
      : _action(std::move(action)) {}  // NOLINT: implicit on purpose

  Result operator()(Arguments... arguments) const {
    return _action(std::forward<Arguments>(arguments)...);
  }

 private:
  std::function<Result(Arguments...)> _action;
};
