/*
 * Reads the desktop's animation switch through GSettings and returns its inverse. A missing schema
 * source, schema or key gives false before any settings object is created.
 */
#include "shared/widgets/reduce_motion.h"

#include <gio/gio.h>

#include <memory>

namespace {

constexpr char kSchema[] = "org.gnome.desktop.interface";
constexpr char kKey[] = "enable-animations";

// These deleters let unique_ptr drop the GLib references on each return path.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

}  // namespace

bool platformReducesMotion() {
  // g_settings_new aborts on an unknown schema or key, so look both up first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return false;
  std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
      g_settings_schema_source_lookup(source, kSchema, /*recursive=*/TRUE));
  if (!schema || !g_settings_schema_has_key(schema.get(), kKey)) return false;
  std::unique_ptr<GSettings, GObjectUnref> settings(g_settings_new(kSchema));
  return g_settings_get_boolean(settings.get(), kKey) == FALSE;
}
