#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"

namespace velmorant {

inline constexpr std::uint64_t kEpfMaxHashedBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kEpfReadBlockBytes = 65536;

// The SHA-256 of the file as 64 lower-case hex characters, read once from the start through one
// reusable block. The opened handle must be a regular file; the size limit is tested on it before the
// first read, and again on the bytes actually read. The error is a description for diagnostics; callers do
// not show it.
std::expected<std::string, std::string> compute_epf_sha256(FileSystem& files, std::string_view path);

// The expected value trimmed and lower-cased, when it is then exactly 64 hex digits.
std::optional<std::string> normalize_expected_sha256(std::string_view expected);

}  // namespace velmorant
