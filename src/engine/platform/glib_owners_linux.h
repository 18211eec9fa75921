#pragma once

// Owners for the GLib objects the engine holds, one alias per kind, as handles_win.h has them for
// Win32: each frees its object exactly once with the call GLib asks for.

#include <gio/gio.h>

#include <memory>

namespace yunfan {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GSettingsSchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};

using UniqueGSettings = std::unique_ptr<GSettings, GObjectUnref>;
using UniqueGVariant = std::unique_ptr<GVariant, GVariantUnref>;
using UniqueGSettingsSchema = std::unique_ptr<GSettingsSchema, GSettingsSchemaUnref>;
// Strings that GLib hands over for the caller to free.
using UniqueGString = std::unique_ptr<gchar, GFree>;

}  // namespace yunfan
