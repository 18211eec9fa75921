/*
 * Translates HTTP requests into calls on the account, membership, release and clock functions, and
 * their results into JSON or HTML. A request first passes Guard; a matching route then runs inside
 * Handle or Document, which open a database transaction around it and write the response.
 * Operations read their input through the field helpers, which throw ServiceError on bad input,
 * and Handle turns that into an error envelope. Error statuses that still have no body end in
 * WriteFallbackError. MountRoutes installs all of this on the server.
 */
#include "routes.h"

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "accounts.h"
#include "auth.h"
#include "clock.h"
#include "context.h"
#include "database.h"
#include "devices.h"
#include "log.h"
#include "membership.h"
#include "orders.h"
#include "releases.h"
#include "service_error.h"
#include "vpn_configs.h"

namespace yunfan::devserver {

namespace {

constexpr char kJsonType[] = "application/json; charset=utf-8";
// Applies to one string field; the request body as a whole has its own limit, kMaxBodyBytes.
constexpr std::size_t kMaxFieldBytes = 1024;

// What an operation answers: a status and the "data" payload, or no body at all.
struct Reply {
  int status = 200;
  // Without a value no body is sent, as a 204 requires. A JSON null is a value and would be sent
  // as {"data": null}.
  std::optional<nlohmann::json> data;
};

using Operation = std::function<Reply(const httplib::Request&)>;

// Never throws on text that is not UTF-8 (a database edited by hand); such bytes become U+FFFD.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The body set here also keeps the answer from being replaced later, since WriteFallbackError
// leaves a response with a body alone.
void WriteError(httplib::Response& response, int status, const std::string& code,
                const std::string& message) {
  response.status = status;
  response.set_content(Dump(nlohmann::json{{"code", code}, {"message", message}}), kJsonType);
}

// Being noreturn, it lets the helpers below use a value right after its check without an else
// branch.
[[noreturn]] void BadRequest(const std::string& message) {
  throw ServiceError(400, "invalid_request", message);
}

// The body as a JSON object; an empty body counts as {} only where `empty_allowed`.
nlohmann::json JsonBody(const httplib::Request& request, bool empty_allowed = false) {
  // This has to come before parsing, because an empty text is not valid JSON and would be refused
  // below.
  if (request.body.empty() && empty_allowed) return nlohmann::json::object();
  // A parser exception is not a ServiceError, so Handle would answer 500 for it. The discarded
  // value returned instead lets the next line answer 400.
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) BadRequest("The request body is not valid JSON.");
  if (!body.is_object()) BadRequest("The request body must be a JSON object.");
  return body;
}

// The reference points into `body`, which must outlive it. An explicit null counts as a missing
// field.
const nlohmann::json& Field(const nlohmann::json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) {
    BadRequest(std::string("The field \"") + key + "\" is missing.");
  }
  return *found;
}

enum class Emptiness { kAllowed, kRefused };

// Returns a copy, so callers may pass the temporary from JsonBody directly. The limit counts
// bytes: 1024 pass, 1025 are refused. An empty string is accepted unless the caller asks for
// kRefused.
std::string StringField(const nlohmann::json& body, const char* key,
                        Emptiness emptiness = Emptiness::kAllowed) {
  const nlohmann::json& value = Field(body, key);
  if (!value.is_string()) BadRequest(std::string("The field \"") + key + "\" must be a string.");
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() > kMaxFieldBytes) {
    BadRequest(std::string("The field \"") + key + "\" is too long.");
  }
  if (text.empty() && emptiness == Emptiness::kRefused) {
    BadRequest(std::string("The field \"") + key + "\" must not be empty.");
  }
  return text;
}

std::int64_t IntegerField(const nlohmann::json& body, const char* key) {
  const nlohmann::json& value = Field(body, key);
  // The parser keeps non-negative integers as unsigned 64-bit values. 9223372036854775807 passes,
  // while 9223372036854775808 is an integer too but does not fit the signed result, so the second
  // test refuses it. A number written as 1.0 is a floating-point value and is refused as well.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
    BadRequest(std::string("The field \"") + key + "\" must be an integer.");
  }
  return value.get<std::int64_t>();
}

std::vector<std::string> StringListField(const nlohmann::json& body, const char* key) {
  const auto found = body.find(key);
  // Unlike Field, a missing or null list counts as empty, so "release_notes" may be left out. The
  // number and length of the strings are not limited here; SetRelease does that.
  if (found == body.end() || found->is_null()) return {};
  if (!found->is_array()) BadRequest(std::string("The field \"") + key + "\" must be a list.");
  std::vector<std::string> values;
  for (const nlohmann::json& value : *found) {
    if (!value.is_string()) BadRequest(std::string("The field \"") + key + "\" must hold strings.");
    values.push_back(value.get<std::string>());
  }
  return values;
}

// A missing header is passed on as an empty string. Since this runs inside the operation, a
// ServiceError from Authenticate is answered like any other refusal.
Caller CallerOf(Context& context, const httplib::Request& request) {
  return Authenticate(context, request.get_header_value("Authorization"));
}

// Runs `operation` as one transaction. A refusal keeps what the operation recorded before it
// (a spent refresh token, a wrong code's attempt); any other failure undoes everything.
httplib::Server::Handler Handle(Context& context, Operation operation) {
  // The operation is moved into the handler and lives as long as the route does, while the context
  // is held by reference only.
  return [&context, operation = std::move(operation)](const httplib::Request& request,
                                                      httplib::Response& response) {
    try {
      // Declared outside the inner try so that it is still open in the ServiceError branch, which
      // has to commit it.
      Transaction transaction(context.database);
      try {
        const Reply reply = operation(request);
        // Committing before the response is filled means that a commit that throws ends as a 500
        // and not as a reported success.
        transaction.Commit();
        response.status = reply.status;
        if (reply.data) {
          response.set_content(Dump(nlohmann::json{{"data", *reply.data}}), kJsonType);
        }
      } catch (const ServiceError& error) {
        // Because a refusal commits, an operation must finish its checks before any write that a
        // refusal should not keep.
        transaction.Commit();
        WriteError(response, error.status(), error.code(), error.what());
      }
    } catch (const std::exception& error) {
      // The cause goes to the log only; the client gets a fixed text. The transaction has already
      // been destroyed by the time this runs, so the undoing comes before the answer.
      LogLine(std::string("internal error on ") + request.method + " " + request.path + ": " +
              error.what());
      WriteError(response, 500, "internal_error", "The server failed.");
    }
  };
}

// Registers operations, each run by Handle.
struct Router {
  void Get(const char* path, Operation operation) {
    server.Get(path, Handle(context, std::move(operation)));
  }
  void Post(const char* path, Operation operation) {
    server.Post(path, Handle(context, std::move(operation)));
  }
  void Put(const char* path, Operation operation) {
    server.Put(path, Handle(context, std::move(operation)));
  }
  void Delete(const char* path, Operation operation) {
    server.Delete(path, Handle(context, std::move(operation)));
  }

  // MountRoutes fills this struct by position, so the server must stay the first member.
  httplib::Server& server;
  Context& context;
};

// Answers every error status that no handler wrote (unknown route, unreadable or oversized
// request) with the envelope too.
void WriteFallbackError(const httplib::Request&, httplib::Response& response) {
  // A body means that Guard, Handle or Document has already written its own error, whose code is
  // more exact than one derived from the status.
  if (!response.body.empty()) return;
  switch (response.status) {
    case 404:
      WriteError(response, 404, "not_found", "There is no such endpoint.");
      return;
    case 413:
      WriteError(response, 413, "payload_too_large", "The request body is too large.");
      return;
    case 400:
      WriteError(response, 400, "bad_request", "The request could not be read.");
      return;
    default:
      WriteError(response, response.status, "http_error",
                 "The request failed with HTTP " + std::to_string(response.status) + ".");
  }
}

bool IsLoopbackHost(const std::string& host_header) {
  std::string host = host_header;
  // The bracketed form comes first because an IPv6 address contains colons itself: "[::1]:8080" is
  // cut after the bracket to "[::1]", while "localhost:8080" is cut at the colon. If the closing
  // bracket is missing, npos + 1 wraps to 0, the host becomes empty and the comparison fails.
  if (host.starts_with("[")) {
    host = host.substr(0, host.find(']') + 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// A page in the user's browser can reach a loopback server too: a foreign Host header means DNS
// rebinding, and a body not declared as JSON may come from a plain cross-site form (JSON needs a
// preflight that this server never grants). Both are refused before any handler runs.
httplib::Server::HandlerResponse Guard(const httplib::Request& request,
                                       httplib::Response& response) {
  // A missing Host header reads as an empty string and is refused too.
  if (!IsLoopbackHost(request.get_header_value("Host"))) {
    WriteError(response, 421, "misdirected_request", "This server answers loopback hosts only.");
    return httplib::Server::HandlerResponse::Handled;
  }
  // A chunked body has no Content-Length, so the Transfer-Encoding header counts as a body as
  // well. A POST with no body, such as a logout, needs no Content-Type.
  const bool has_body = request.get_header_value<std::uint64_t>("Content-Length") > 0 ||
                        request.has_header("Transfer-Encoding");
  // Comparing only the start lets a charset parameter follow, as in "application/json;
  // charset=utf-8".
  if (has_body && !request.get_header_value("Content-Type").starts_with("application/json")) {
    WriteError(response, 415, "unsupported_media_type", "Send the body as application/json.");
    return httplib::Server::HandlerResponse::Handled;
  }
  // Unhandled tells httplib to go on with normal routing.
  return httplib::Server::HandlerResponse::Unhandled;
}

// The lambdas here and in the other mount functions capture by reference and outlive the call.
// They may use `context`, which outlives the server, but not `router`, which is a local variable
// of MountRoutes.
void MountAccountRoutes(Router& router, Context& context) {
  router.Post("/api/v1/auth/registration-code", [&](const httplib::Request& request) {
    RequestRegistrationCode(context, NormalizeEmail(StringField(JsonBody(request), "email")));
    return Reply{202, nlohmann::json{{"sent", true}}};
  });
  router.Post("/api/v1/auth/register", [&](const httplib::Request& request) {
    // Fields are read into locals one at a time, so when several are bad the error names the first
    // in this order.
    const nlohmann::json body = JsonBody(request);
    const std::string email = NormalizeEmail(StringField(body, "email"));
    const std::string password = StringField(body, "password");
    const std::string code = StringField(body, "verification_code");
    const std::string device_id = StringField(body, "device_id", Emptiness::kRefused);
    // The result is dropped on purpose of the check alone: the name must be present, a string and
    // within the size limit, but Register does not receive it. The route for the current device
    // passes a name on to BindDevice.
    StringField(body, "device_name");
    return Reply{201, Register(context, email, password, code, device_id)};
  });
  router.Post("/api/v1/auth/login", [&](const httplib::Request& request) {
    const nlohmann::json body = JsonBody(request);
    const std::string email = NormalizeEmail(StringField(body, "email"));
    const std::string password = StringField(body, "password");
    const std::string device_id = StringField(body, "device_id", Emptiness::kRefused);
    StringField(body, "device_name");
    return Reply{200, Login(context, email, password, device_id)};
  });
  // No Authorization header is read here; the refresh token in the body is the only credential.
  router.Post("/api/v1/auth/refresh", [&](const httplib::Request& request) {
    const std::string token = StringField(JsonBody(request), "refresh_token");
    return Reply{200, nlohmann::json{{"tokens", RefreshSession(context, token)}}};
  });
  router.Post("/api/v1/auth/logout", [&](const httplib::Request& request) {
    RevokeSession(context, CallerOf(context, request).session_id);
    return Reply{204, std::nullopt};
  });
  router.Get("/api/v1/me", [&](const httplib::Request& request) {
    return Reply{200, UserJson(context, CallerOf(context, request).user_id)};
  });
  router.Post("/api/v1/auth/forgot-password", [&](const httplib::Request& request) {
    RequestPasswordReset(context, NormalizeEmail(StringField(JsonBody(request), "email")));
    return Reply{202, nlohmann::json{{"sent", true}}};
  });
  router.Post("/api/v1/auth/reset-password", [&](const httplib::Request& request) {
    const nlohmann::json body = JsonBody(request);
    // The code travels under the key "token" here, while registration calls its field
    // "verification_code".
    const std::string code = StringField(body, "token");
    ResetPassword(context, code, StringField(body, "password"));
    return Reply{204, std::nullopt};
  });
}

void MountMembershipRoutes(Router& router, Context& context) {
  router.Get("/api/v1/countries", [&](const httplib::Request&) {
    return Reply{200, CountryCatalogue(context)};
  });
  router.Get("/api/v1/plans", [&](const httplib::Request&) {
    return Reply{200, PlanCatalogue(context)};
  });
  router.Post("/api/v1/orders", [&](const httplib::Request& request) {
    // The caller is identified before the body is parsed, so a refused caller gets that error and
    // not one about the fields.
    const Caller caller = CallerOf(context, request);
    const nlohmann::json body = JsonBody(request);
    const std::string plan_id = StringField(body, "plan_id", Emptiness::kRefused);
    const std::string request_id = StringField(body, "request_id");
    // CreateOrder reports through this flag whether it made a new order: 201 if so, otherwise 200.
    // The orders table allows one row per user and request_id.
    bool created = false;
    nlohmann::json order = CreateOrder(context, caller.user_id, plan_id, request_id, created);
    return Reply{created ? 201 : 200, std::move(order)};
  });
  router.Get("/api/v1/orders", [&](const httplib::Request& request) {
    return Reply{200, ListOrders(context, CallerOf(context, request).user_id)};
  });
  // The pattern must match the whole path, and its group takes one non-empty segment, found in
  // matches[1]. The list route above has no trailing slash, so "/api/v1/orders/" matches neither
  // and ends as a 404.
  router.Get(R"(/api/v1/orders/([^/]+))", [&](const httplib::Request& request) {
    return Reply{200, GetOrder(context, CallerOf(context, request).user_id, request.matches[1])};
  });
  router.Post("/api/v1/redeem/apply", [&](const httplib::Request& request) {
    const Caller caller = CallerOf(context, request);
    const std::string code = StringField(JsonBody(request), "code");
    return Reply{200, ApplyRedeemCode(context, caller.user_id, code)};
  });
  router.Post("/api/v1/redeem/free-week", [&](const httplib::Request& request) {
    const Caller caller = CallerOf(context, request);
    // Called only for its checks: no body or an object passes, while a list or broken JSON is
    // refused with 400.
    JsonBody(request, /*empty_allowed=*/true);
    return Reply{200, ClaimFreeWeek(context, caller.user_id)};
  });
  router.Get("/api/v1/devices", [&](const httplib::Request& request) {
    return Reply{200, ListDevices(context, CallerOf(context, request))};
  });
  router.Post("/api/v1/devices/current", [&](const httplib::Request& request) {
    const Caller caller = CallerOf(context, request);
    const nlohmann::json body = JsonBody(request);
    const std::string device_id = StringField(body, "device_id", Emptiness::kRefused);
    const std::string device_name = StringField(body, "device_name");
    const bool bound = BindDevice(context, caller.user_id, device_id, device_name);
    return Reply{200, nlohmann::json{{"bound", bound}}};
  });
  router.Delete(R"(/api/v1/devices/([^/]+))", [&](const httplib::Request& request) {
    RemoveDevice(context, CallerOf(context, request).user_id, request.matches[1]);
    return Reply{204, std::nullopt};
  });
  router.Post("/api/v1/config/issue", [&](const httplib::Request& request) {
    const Caller caller = CallerOf(context, request);
    const nlohmann::json body = JsonBody(request);
    const std::string device_id = StringField(body, "device_id", Emptiness::kRefused);
    const std::string country_code = StringField(body, "country_code", Emptiness::kRefused);
    return Reply{200, IssueConfig(context, caller.user_id, device_id, country_code)};
  });
}

// The web host serves documents of its own, outside the account service's envelope.
httplib::Server::Handler Document(Context& context, const char* content_type,
                                  std::function<std::string()> render) {
  // There is no separate branch for ServiceError as in Handle: every standard exception skips the
  // commit and answers 500. The content type is kept as a bare pointer, so it must be a literal or
  // another string that lives as long as the server.
  return [&context, content_type, render = std::move(render)](const httplib::Request& request,
                                                              httplib::Response& response) {
    try {
      Transaction transaction(context.database);
      response.set_content(render(), content_type);
      transaction.Commit();
      // Makes clients revalidate before reusing a copy, so a newly announced release is seen on
      // the next fetch.
      response.set_header("Cache-Control", "no-cache");
    } catch (const std::exception& error) {
      LogLine("internal error on " + request.path + ": " + error.what());
      WriteError(response, 500, "internal_error", "The server failed.");
    }
  };
}

// These routes go to the server directly because Router would wrap the manifest in "data", while
// here it must be the top-level object.
void MountWebHostRoutes(httplib::Server& server, Context& context) {
  server.Get("/releases/windows/latest.json", Document(context, kJsonType, [&] {
               return Dump(ReleaseManifest(context, ReleasePlatform::kWindows));
             }));
  server.Get("/releases/linux/latest.json", Document(context, kJsonType, [&] {
               return Dump(ReleaseManifest(context, ReleasePlatform::kLinux));
             }));
  server.Get("/",
             Document(context, "text/html; charset=utf-8", [&] { return DownloadPage(context); }));
}

// None of these operations calls CallerOf, so a script can drive them without signing in. They
// still pass through Guard and Handle.
void MountDevelopmentRoutes(Router& router, Context& context) {
  router.Get("/dev/mail", [&](const httplib::Request& request) {
    if (!request.has_param("to")) BadRequest("The parameter \"to\" is missing.");
    return Reply{200, Outbox(context, NormalizeEmail(request.get_param_value("to")))};
  });
  router.Post(R"(/dev/orders/([^/]+)/pay)", [&](const httplib::Request& request) {
    return Reply{200, PayOrder(context, request.matches[1])};
  });
  router.Post(R"(/dev/orders/([^/]+)/review)", [&](const httplib::Request& request) {
    // The amount is a string, like the TEXT column received_units, so a JSON number is refused.
    const std::string units = StringField(JsonBody(request), "received_units");
    return Reply{200, ReviewOrder(context, request.matches[1], units)};
  });
  router.Post("/dev/redeem-codes", [&](const httplib::Request& request) {
    const std::int64_t days = IntegerField(JsonBody(request), "days");
    // The redeem_codes table has a column for the hash only, so this answer is where the plain
    // code is handed out.
    return Reply{201, nlohmann::json{{"code", MintRedeemCode(context, days)}, {"days", days}}};
  });
  // Makes an account a lapsed member, so the client's subscription gate can be seen.
  router.Post("/dev/membership/end", [&](const httplib::Request& request) {
    const std::string email = NormalizeEmail(StringField(JsonBody(request), "email"));
    const std::string user_id = AccountIdForEmail(context, email);
    // The user is read after this call in the same transaction, so the answer describes the
    // account as it now stands.
    EndMembership(context, user_id);
    return Reply{200, UserJson(context, user_id)};
  });
  router.Put("/dev/release", [&](const httplib::Request& request) {
    const nlohmann::json body = JsonBody(request);
    // C++ does not fix the order in which arguments are evaluated, so with several bad fields the
    // one reported may differ between compilers.
    SetRelease(context, IntegerField(body, "version_code"), StringField(body, "version_name"),
               StringListField(body, "release_notes"));
    // The release applies to both platforms; the Windows manifest merely serves as confirmation,
    // wrapped in "data" unlike the public one.
    return Reply{200, ReleaseManifest(context, ReleasePlatform::kWindows)};
  });
  router.Post("/dev/clock", [&](const httplib::Request& request) {
    const std::int64_t seconds = IntegerField(JsonBody(request), "advance_seconds");
    if (seconds < 0) BadRequest("The clock only moves forward.");
    const std::optional<std::int64_t> offset = AdvanceClock(context.database, seconds);
    // An empty result means that the limit would be passed. Now is called only after this check,
    // so the time in the answer is read after the move.
    if (!offset) BadRequest("The clock moves at most 100 years ahead in all.");
    return Reply{
        200, nlohmann::json{{"offset_seconds", *offset}, {"now", IsoText(Now(context.database))}}};
  });
}

}  // namespace

void MountRoutes(httplib::Server& server, Context& context) {
  // 64 KiB, or 65536 bytes. httplib sets the 413 itself, and WriteFallbackError then supplies the
  // body.
  server.set_payload_max_length(kMaxBodyBytes);
  server.set_error_handler(WriteFallbackError);
  server.set_pre_routing_handler(Guard);
  // The path excludes the query string, so the mail address given to /dev/mail does not reach the
  // log.
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    LogLine(request.method + " " + request.path + " -> " + std::to_string(response.status));
  });
  Router router{server, context};
  MountAccountRoutes(router, context);
  MountMembershipRoutes(router, context);
  MountWebHostRoutes(server, context);
  MountDevelopmentRoutes(router, context);
}

}  // namespace yunfan::devserver
