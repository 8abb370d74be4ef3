#include "testing/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmorant::testing {
namespace {

std::string failed(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// A fresh namespace has its loopback down; bringing it up gives it 127.0.0.1.
bool bring_loopback_up(std::string& why_not) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why_not = failed("socket");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) why_not = failed("loopback up");
  close(fd);
  return up;
}

}  // namespace

PrivateNetwork enter_private_network() {
  PrivateNetwork result;
  int shared = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  if (shared < 0) {
    result.why_not = failed("open /proc/self/ns/net");
    return result;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    result.why_not = failed("unshare");
  } else if (bring_loopback_up(result.why_not)) {
    result.entered = true;
  } else if (setns(shared, CLONE_NEWNET) != 0) {
    // Neither a working namespace nor the way back: nothing on the loopback could work.
    result.why_not += "; " + failed("setns back");
  }
  close(shared);
  return result;
}

}  // namespace velmorant::testing
