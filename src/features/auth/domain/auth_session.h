#pragma once

#include "features/auth/domain/current_user.h"
#include "features/auth/domain/session_tokens.h"

// A held session: who is signed in and the tokens that prove it.
struct AuthSession {
  CurrentUser user;
  SessionTokens tokens;

  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};
