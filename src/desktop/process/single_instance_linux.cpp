/*
 * Decides which process owns the program through an exclusive flock on a lock file, and reaches
 * the running one over a Unix socket. Claim builds on ClaimExisting, which opens the file and
 * passes it to LockWithin; the descriptor and flag kept in Lock tell Release what to undo.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "desktop/process/instance_paths_linux.h"
#include "desktop/process/single_instance.h"
#include "engine/platform/unique_fd.h"

namespace yunfan {
namespace {

constexpr std::chrono::milliseconds kLockRetryInterval{20};

// flock cannot wait with a bound, so the bounded wait retries the non-blocking form.
bool LockWithin(int fd, int wait_ms) {
  // With 50 ms and a lock that stays taken, tries fall at about 0, 20, 40 and 60 ms; with 0 there
  // is one try.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

}  // namespace

struct SingleInstance::Lock {
  UniqueFd fd;
  bool owned = false;
};

SingleInstance::SingleInstance() : lock_(std::make_unique<Lock>()) {}

SingleInstance::~SingleInstance() {
  Release();
}

InstanceClaim SingleInstance::Claim(int wait_ms) {
  // ClaimExisting leaves the descriptor open when it could not lock, which separates that case
  // from an empty path or a failed open.
  return ClaimExisting(wait_ms) ? InstanceClaim::kOwner
         : lock_->fd.valid()    ? InstanceClaim::kOtherRunning
                                : InstanceClaim::kFailed;
}

bool SingleInstance::ClaimExisting(int wait_ms) {
  Release();
  const auto path = InstanceLockPath();
  if (path.empty()) return false;
  // Close-on-exec: a lock inherited by a child (the watcher, the kernel) would outlive us.
  lock_->fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_->fd.valid()) return false;
  lock_->owned = LockWithin(lock_->fd.get(), wait_ms);
  return lock_->owned;
}

void SingleInstance::Release() {
  // The file stays on disk: removing it could let two processes lock different files under one
  // path.
  if (lock_->owned) ::flock(lock_->fd.get(), LOCK_UN);
  lock_->owned = false;
  lock_->fd.reset();
}

bool ShowRunningInstance() {
  const auto path = ControlSocketPath();
  sockaddr_un address{};
  if (path.empty() || path.native().size() >= sizeof(address.sun_path)) return false;
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd) return false;
  const timeval timeout{1, 0};
  ::setsockopt(socket_fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  address.sun_family = AF_UNIX;
  // The size check above keeps the last byte free, so the zeroed address supplies the terminator.
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) !=
      0) {
    return false;
  }
  static constexpr char kShow[] = "show\n";
  // MSG_NOSIGNAL makes a closed peer a failed send instead of a SIGPIPE that ends the program.
  return ::send(socket_fd.get(), kShow, sizeof(kShow) - 1, MSG_NOSIGNAL) ==
         static_cast<ssize_t>(sizeof(kShow) - 1);
}

}  // namespace yunfan
