#pragma once

#include <string>
#include <vector>

namespace velmorant::testing {

// A folder or file mounted over another in a private mount namespace, so what runs there sees the machine
// changed while nothing outside it does. A read-only bind refuses every write through it, whatever the
// file modes say and even to root.
struct BindMount {
  std::string source;
  std::string target;
  bool read_only = false;
};

// A fresh, empty tmpfs mounted over a folder, with tmpfs's mount options ("size=256k,mode=0700"): a small
// file system that a test can fill up and free again.
struct TmpfsMount {
  std::string target;
  std::string options;
};

// Moves the calling thread into a mount namespace of its own and makes the binds there, in order, then the
// tmpfs mounts. Returns the step that failed (errno tells why), or nullptr. Only async-signal-safe calls,
// so a child may make it between fork and exec.
const char* make_private_mounts(const std::vector<BindMount>& bind_mounts,
                                const std::vector<TmpfsMount>& tmpfs_mounts = {});

// Whether this process may make a mount namespace of its own (as root, outside a locked-down container).
bool private_mounts_allowed();

// The calling thread sees the binds for the object's life, then returns to the namespace it came from (and
// to its working directory). Make it before the test starts any thread that should see them. Where the
// machine does not allow it nothing changes, and why_not() says which step failed and its error.
class PrivateMounts {
 public:
  explicit PrivateMounts(const std::vector<BindMount>& bind_mounts,
                         const std::vector<TmpfsMount>& tmpfs_mounts = {});
  ~PrivateMounts();
  PrivateMounts(const PrivateMounts&) = delete;
  PrivateMounts& operator=(const PrivateMounts&) = delete;

  bool entered() const { return entered_; }
  const std::string& why_not() const { return why_not_; }

 private:
  void leave();

  int original_namespace_ = -1;
  int original_directory_ = -1;
  bool entered_ = false;
  std::string why_not_;
};

}  // namespace velmorant::testing
