#include "service/sleep_watch_linux.h"

#include <gio/gio.h>

#include <atomic>
#include <thread>

#include "engine/platform/glib_owners_linux.h"

namespace yunfan {
namespace {

// Only logind's own signal counts: the bus delivers it only from the name's owner, and only
// root may own that name on the system bus.
constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindManager[] = "org.freedesktop.login1.Manager";
constexpr char kLogindPath[] = "/org/freedesktop/login1";

void OnPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer user_data) {
  gboolean starting = FALSE;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  g_variant_get(parameters, "(b)", &starting);
  if (starting) static_cast<ServiceSignals*>(user_data)->ReportSuspend();
}

}  // namespace

struct SleepWatch::State {
  GMainContext* context = nullptr;
  std::atomic<bool> done{false};
  std::unique_ptr<GDBusConnection, GObjectUnref> bus;
  guint subscription = 0;
  std::thread thread;
};

SleepWatch::SleepWatch(ServiceSignals& signals) : state_(std::make_unique<State>()) {
  // A context of its own, so the signal is dispatched on this watch's thread and nowhere else.
  state_->context = g_main_context_new();
  g_main_context_push_thread_default(state_->context);
  GError* error = nullptr;
  state_->bus.reset(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  g_clear_error(&error);
  if (state_->bus != nullptr) {
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->bus.get(), kLogindName, kLogindManager, "PrepareForSleep", kLogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnPrepareForSleep, &signals, nullptr);
  }
  g_main_context_pop_thread_default(state_->context);
  if (state_->bus == nullptr) return;
  state_->thread = std::thread([state = state_.get()] {
    g_main_context_push_thread_default(state->context);
    while (!state->done) g_main_context_iteration(state->context, /*may_block=*/TRUE);
    g_main_context_pop_thread_default(state->context);
  });
}

SleepWatch::~SleepWatch() {
  // A wake-up sent before the thread blocks is kept until it looks, so none is lost.
  state_->done = true;
  g_main_context_wakeup(state_->context);
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->subscription != 0) {
    g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->subscription);
  }
  state_->bus.reset();
  g_main_context_unref(state_->context);
}

bool SleepWatch::listening() const {
  return state_->subscription != 0;
}

}  // namespace yunfan
