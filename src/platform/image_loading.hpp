#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "platform/gobject_ptr.hpp"

namespace velmorant {

// The most pixels an image command accepts. The page's images are icons (window, tray, menu), and 1024 by
// 1024 is the largest icon size in common use; it keeps "image:rgba" (a JSON array of four numbers per
// pixel) to a reply of about 15 MB, where 4096 by 4096 took gigabytes and froze the window.
inline constexpr std::int64_t kMaxImagePixels = 1024 * 1024;

// The largest image file read: an icon's file is small, and the file is read on the window's main thread.
inline constexpr std::uint64_t kMaxImageFileBytes = 16 * 1024 * 1024;

// Nothing, or the page's rejection of a size that is not positive or holds more pixels than the bound.
std::expected<void, std::string> check_image_size(std::int64_t width, std::int64_t height);

// Decodes an encoded image (PNG, JPEG, ICO, ...) held in bytes or in a file. The header is read first: an
// image whose size is over the bound is refused before any of its pixels are decoded. An animation (a GIF
// or an animated cursor of more than one frame) is refused as soon as its second frame is met, so that
// no more than the bound is decoded however many frames the file holds. The file must be a
// regular file of at most kMaxImageFileBytes, judged on the opened handle before its first byte is read;
// nothing waits for a writer or a device. A relative path is taken from the working directory.
std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_bytes(std::span<const std::uint8_t> bytes);
std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_file(FileSystem& files, std::string_view path);

}  // namespace velmorant
