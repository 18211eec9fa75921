#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "context.h"

namespace yunfan::devserver {

// Accounts, the e-mailed codes and passwords. E-mail is not sent: each message goes to the log
// and to the outbox that the development endpoint reads. Each function runs inside the caller's
// Transaction and raises ServiceError for what the client should see.

// Mails a registration code to a new address.
void RequestRegistrationCode(Context& context, const std::string& email);

// Creates the account with a trial week when the code matches; returns {"user", "tokens"}.
nlohmann::json Register(Context& context, const std::string& email, const std::string& password,
                        const std::string& code, const std::string& device_id);

// Returns {"user", "tokens"} for a matching e-mail and password.
nlohmann::json Login(Context& context, const std::string& email, const std::string& password,
                     const std::string& device_id);

// The account as the client reads it: "id", "email", "status", and "plan_id" and
// "expires_at" when there is a membership.
nlohmann::json UserJson(Context& context, const std::string& user_id);

// The id of the account registered with `email`; raises 404 when there is none.
std::string AccountIdForEmail(Context& context, const std::string& email);

// Mails a reset code when the address has an account; says nothing either way.
void RequestPasswordReset(Context& context, const std::string& email);

// Sets the new password and ends every session of the account.
void ResetPassword(Context& context, const std::string& code, const std::string& password);

// The messages sent to `email`, newest first: [{"to", "purpose", "code", "sent_at"}].
nlohmann::json Outbox(Context& context, const std::string& email);

// Lower-cased and trimmed, as accounts are keyed.
std::string NormalizeEmail(const std::string& email);

}  // namespace yunfan::devserver
