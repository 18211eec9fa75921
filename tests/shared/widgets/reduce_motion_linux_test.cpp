/*
 * Switches GNOME's animation setting off and on in a private settings folder and checks that
 * platformReducesMotion() reports the opposite each time.
 */
#include "shared/widgets/reduce_motion.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

TEST(ReduceMotion, FollowsGnomeEnableAnimations) {
  // GLib fixes the backend and its file at the first use in a process, so this binary holds
  // no other test that touches GSettings.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() /
      ("yunfan-reduce-motion-" + std::to_string(static_cast<long>(getpid())));
  std::filesystem::create_directories(home);
  setenv("GSETTINGS_BACKEND", "keyfile", /*overwrite=*/1);
  setenv("XDG_CONFIG_HOME", home.c_str(), /*overwrite=*/1);

  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
             : nullptr;
  // g_settings_new() aborts the whole program on an unknown schema, so the lookup comes first.
  if (schema == nullptr) GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
  g_settings_schema_unref(schema);

  std::unique_ptr<GSettings, GObjectUnref> settings(g_settings_new("org.gnome.desktop.interface"));
  // Nothing is stored in the new folder yet, so this checks the default.
  EXPECT_FALSE(platformReducesMotion());
  ASSERT_TRUE(g_settings_set_boolean(settings.get(), "enable-animations", FALSE));
  // Writes are queued; syncing completes them before the next check.
  g_settings_sync();
  EXPECT_TRUE(platformReducesMotion());
  ASSERT_TRUE(g_settings_set_boolean(settings.get(), "enable-animations", TRUE));
  g_settings_sync();
  EXPECT_FALSE(platformReducesMotion());
  std::filesystem::remove_all(home);
}

}  // namespace
