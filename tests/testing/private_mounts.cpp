#include "testing/private_mounts.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmorant::testing {
namespace {

std::string failed(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

const char* make_private_mounts(const std::vector<BindMount>& bind_mounts,
                                const std::vector<TmpfsMount>& tmpfs_mounts) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare";
  // Without this the binds would travel back to the namespace we came from.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "make / private";
  for (const auto& bind : bind_mounts) {
    if (::mount(bind.source.c_str(), bind.target.c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind";
    // A bind takes its flags only from a remount of its own.
    if (bind.read_only &&
        ::mount(nullptr, bind.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      return "remount read-only";
    }
  }
  for (const auto& tmpfs : tmpfs_mounts) {
    if (::mount("tmpfs", tmpfs.target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfs.options.c_str()) != 0)
      return "mount tmpfs";
  }
  return nullptr;
}

bool private_mounts_allowed() {
  pid_t child = fork();
  if (child == 0) _exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

PrivateMounts::PrivateMounts(const std::vector<BindMount>& bind_mounts,
                             const std::vector<TmpfsMount>& tmpfs_mounts) {
  original_namespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
  original_directory_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (original_namespace_ < 0 || original_directory_ < 0) {
    why_not_ = failed("open the current namespace");
    return;
  }
  const char* step = make_private_mounts(bind_mounts, tmpfs_mounts);
  entered_ = step == nullptr;
  if (entered_) return;
  why_not_ = failed(step);
  // A namespace left half made holds only what this object set up: leave it at once.
  if (std::strcmp(step, "unshare") != 0) leave();
}

PrivateMounts::~PrivateMounts() {
  if (entered_) leave();
  if (original_namespace_ >= 0) ::close(original_namespace_);
  if (original_directory_ >= 0) ::close(original_directory_);
}

void PrivateMounts::leave() {
  // Joining a namespace moves the thread to its root; the saved folder brings it back.
  if (::setns(original_namespace_, CLONE_NEWNS) != 0 || ::fchdir(original_directory_) != 0) {
    std::fprintf(stderr, "%s\n", failed("leave the private mount namespace").c_str());
  }
}

}  // namespace velmorant::testing
