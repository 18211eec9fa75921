#pragma once

#include <functional>

class QKeyEvent;

// Esc or the platform's Back key does what a pushed page's back arrow does: calls `onBack` (when
// set) and returns true; any other key returns false for the page to handle.
bool handleBackKey(const QKeyEvent* event, const std::function<void()>& onBack);
