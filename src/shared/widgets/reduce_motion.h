#pragma once

// Whether the desktop asks applications to avoid animations: GNOME's
// org.gnome.desktop.interface enable-animations on Linux, client-area animation on Windows.
// False when the setting cannot be read.
bool platformReducesMotion();
