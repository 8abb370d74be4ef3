#include "platform/heap_release.hpp"

// Any C library header defines __GLIBC__; it must come before the test below.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmorant {

void release_free_heap_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace velmorant
