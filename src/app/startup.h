#pragma once

#include <functional>

class AppServices;

// Starts the application, in order: the toolkit must be initialised (a QApplication exists);
// starts restoring the stored session of the root's one AuthController without waiting for it
// (a second call does not restore again); then runs `startUserInterface`, which mounts the
// application frame.
void bootstrap(AppServices& services, const std::function<void()>& startUserInterface);
