/*
 * Reads a whole file through the FileSystem interface in bounded blocks: it opens the path, relies
 * only on the opened handle's own status for kind and size, then hands each block to the consumer
 * until end of file, the consumer's refusal, or the byte cap.
 */
#include "platform/file_system.hpp"

#include <vector>

namespace velmorant {

std::expected<void, WholeFileFailure> read_whole_file(
    FileSystem& files, std::string_view path, std::uint64_t max_bytes, std::size_t block_bytes,
    const std::function<bool(std::span<const std::byte>)>& take) {
  auto file = files.open_for_reading(path);
  if (!file) return std::unexpected(WholeFileFailure::not_opened);
  auto status = (*file)->status();
  if (!status) return std::unexpected(WholeFileFailure::no_status);
  if (!status->is_file) return std::unexpected(WholeFileFailure::not_a_file);
  if (status->size > max_bytes) return std::unexpected(WholeFileFailure::too_large);
  std::vector<std::byte> block(block_bytes);
  std::uint64_t total = 0;
  for (;;) {
    auto count = (*file)->read(block);
    if (!count) return std::unexpected(WholeFileFailure::not_read);
    // An empty file ends here on its first read, without `take` being called; a `take` that
    // answers false below also ends with success, not a failure.
    if (*count == 0) return {};
    // The size was read before: a file that grows meanwhile would otherwise be read without end.
    total += *count;
    if (total > max_bytes) return std::unexpected(WholeFileFailure::too_large);
    if (!take(std::span<const std::byte>(block.data(), *count))) return {};
  }
}

}  // namespace velmorant
