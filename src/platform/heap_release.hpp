#pragma once

namespace velmorant {

// Hands the allocator's free pages back to the system. After a large build most of the heap is freed
// small blocks that the process would otherwise keep resident while it writes a reply as large again.
void release_free_heap_pages();

}  // namespace velmorant
