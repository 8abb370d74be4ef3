/*
 * Standard output counts as closed only when fcntl fails with EBADF.
 */
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmorant {

bool standard_output_is_open() {
  return ::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace velmorant
