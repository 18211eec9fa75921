#pragma once

#include <optional>

#include "core/errors/app_exception.h"
#include "features/auth/domain/current_user.h"
#include "features/auth/domain/session_tokens.h"

// Where the session stands, in this order.
enum class AuthStatus { unauthenticated, authenticating, authenticated, error };

// The published session state, replaced whole on every change.
struct AuthState {
  std::optional<AppException> error;
  AuthStatus status = AuthStatus::unauthenticated;
  std::optional<CurrentUser> user;
  std::optional<SessionTokens> tokens;

  // Authenticated, or an error state that still holds a session (kept through a failed refresh).
  bool isAuthenticated() const {
    return status == AuthStatus::authenticated ||
           (status == AuthStatus::error && user.has_value() && tokens.has_value());
  }

  // The signed-out state: unauthenticated with nothing held.
  static AuthState signedOut() { return AuthState{}; }
};
