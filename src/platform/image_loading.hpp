#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "platform/gobject_ptr.hpp"

namespace velmorant {

// The most pixels an image command accepts. The page's images are icons (window, tray, menu), and 1024 by
// 1024 is the largest icon size in common use; it keeps "image:rgba" (a JSON array of four numbers per
// pixel) to a reply of about 15 MB, where 4096 by 4096 took gigabytes and froze the window.
inline constexpr std::int64_t kMaxImagePixels = 1024 * 1024;

// Nothing, or the page's rejection of a size that is not positive or holds more pixels than the bound.
std::expected<void, std::string> check_image_size(std::int64_t width, std::int64_t height);

// Decodes an encoded image (PNG, JPEG, ICO, ...) held in bytes or in a file. The header is read first: an
// image whose size is over the bound is refused before any of its pixels are decoded.
std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_bytes(std::span<const std::uint8_t> bytes);
std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_file(const std::filesystem::path& path);

}  // namespace velmorant
