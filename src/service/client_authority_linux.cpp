#include <gio/gio.h>

#include <memory>

#include "engine/platform/glib_owners_linux.h"
#include "service/client_authority.h"

namespace yunfan {
namespace {

// The service's one action, declared by the policy file that "--install" puts in place. Its
// defaults allow the active local session's user and nobody else: not inactive or remote
// sessions, not other accounts, not even with a password.
constexpr char kAction[] = "org.yunfan.tun.use";

constexpr char kPolkitName[] = "org.freedesktop.PolicyKit1";
constexpr char kPolkitPath[] = "/org/freedesktop/PolicyKit1/Authority";
constexpr char kPolkitAuthority[] = "org.freedesktop.PolicyKit1.Authority";
// No authentication dialog: the service has nobody to show one to, and polkit must not wait
// for an agent.
constexpr guint32 kNoInteraction = 0;

using UniqueConnection = std::unique_ptr<GDBusConnection, GObjectUnref>;
using UniqueCancellable = std::unique_ptr<GCancellable, GObjectUnref>;

struct MainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct SourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};

// Runs the asynchronous D-Bus steps of one check on a context of its own, all of them within
// one deadline: a bus or a polkit that does not answer cannot hold the service.
class BoundedBusCall {
 public:
  BoundedBusCall() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_.get());
    deadline_.reset(g_timeout_source_new(static_cast<guint>(kClientAuthorityTimeout.count())));
    g_source_set_callback(deadline_.get(), &BoundedBusCall::OnDeadline, cancellable_.get(),
                          nullptr);
    g_source_attach(deadline_.get(), context_.get());
  }
  ~BoundedBusCall() {
    deadline_.reset();
    // Completions of cancelled steps still arrive here; they must run before their data goes.
    while (g_main_context_iteration(context_.get(), /*may_block=*/FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  BoundedBusCall(const BoundedBusCall&) = delete;
  BoundedBusCall& operator=(const BoundedBusCall&) = delete;

  UniqueConnection Connect() {
    GError* error = nullptr;
    UniqueGString address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable_.get(), &error));
    g_clear_error(&error);
    if (!address) return nullptr;
    Step step;
    g_dbus_connection_new_for_address(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_.get(), &Step::Done, &step);
    Wait(step);
    UniqueConnection connection(g_dbus_connection_new_for_address_finish(step.result, &error));
    g_clear_error(&error);
    g_object_unref(step.result);
    return connection;
  }

  UniqueGVariant Call(GDBusConnection* connection, GVariant* parameters) {
    Step step;
    g_dbus_connection_call(
        connection, kPolkitName, kPolkitPath, kPolkitAuthority, "CheckAuthorization", parameters,
        G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(kClientAuthorityTimeout.count()), cancellable_.get(), &Step::Done, &step);
    Wait(step);
    GError* error = nullptr;
    UniqueGVariant reply(g_dbus_connection_call_finish(connection, step.result, &error));
    g_clear_error(&error);
    g_object_unref(step.result);
    return reply;
  }

 private:
  struct Step {
    GAsyncResult* result = nullptr;
    static void Done(GObject*, GAsyncResult* result, gpointer data) {
      static_cast<Step*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
    }
  };

  static gboolean OnDeadline(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
  }

  // Every step completes, if only as cancelled once the deadline has passed.
  void Wait(const Step& step) {
    while (step.result == nullptr) g_main_context_iteration(context_.get(), /*may_block=*/TRUE);
  }

  std::unique_ptr<GMainContext, MainContextUnref> context_;
  UniqueCancellable cancellable_;
  std::unique_ptr<GSource, SourceDestroy> deadline_;
};

// polkit's subject for one process: its id, its start time (so a later process with the same id
// is not taken for it) and the uid it connected with.
GVariant* CheckParameters(const TunClientIdentity& client) {
  GVariantBuilder subject;
  g_variant_builder_init(&subject, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&subject, "{sv}", "pid", g_variant_new_uint32(client.process_id));
  g_variant_builder_add(&subject, "{sv}", "start-time", g_variant_new_uint64(client.start_time));
  g_variant_builder_add(&subject, "{sv}", "uid",
                        g_variant_new_int32(static_cast<gint32>(*client.user_id)));
  GVariantBuilder details;
  g_variant_builder_init(&details, G_VARIANT_TYPE("a{ss}"));
  return g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &subject, kAction, &details,
                       kNoInteraction, "");
}

}  // namespace

ClientAuthorization AuthorizeClient(const TunClientIdentity& client) {
  // A client the system could not pin down is not asked about: polkit would judge some other
  // process, or none.
  if (client.process_id == 0 || !client.user_id || client.start_time == 0 || !client.process) {
    return ClientAuthorization::kDenied;
  }
  BoundedBusCall call;
  const UniqueConnection connection = call.Connect();
  if (!connection) return ClientAuthorization::kNoAnswer;
  const UniqueGVariant reply = call.Call(connection.get(), CheckParameters(client));
  if (!reply) return ClientAuthorization::kNoAnswer;
  gboolean authorized = FALSE;
  gboolean challenge = FALSE;
  g_variant_get(reply.get(), "((bb@a{ss}))", &authorized, &challenge, nullptr);
  // A challenge means "only with a password", which nobody here can give.
  if (!authorized || !client.process.Alive()) return ClientAuthorization::kDenied;
  return ClientAuthorization::kAuthorized;
}

}  // namespace yunfan
