#pragma once

#include <chrono>

class QNetworkReply;

namespace QCoro {
template <typename T>
class Task;
}  // namespace QCoro

// Waits on the UI event loop built from QCoro's header-only signal awaiting alone, so that the
// same code builds where QCoro's compiled libraries are not available.

// Resumes after `delay`, on a later turn of the event loop (also for a zero delay).
QCoro::Task<void> sleepFor(std::chrono::milliseconds delay);

// Resumes once `reply` has finished or been destroyed, on a later turn of the event loop than
// the one that finished it; at once when it already has finished or is null.
QCoro::Task<void> untilFinished(QNetworkReply* reply);
