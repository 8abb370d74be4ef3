/*
 * Builds small encoded images byte by byte (PNGs with valid checksums, Windows icons, animated
 * cursors and GIFs) and checks that the loaders refuse too many pixels, more than one frame, files
 * over the byte bound and files that are not regular files, and that a missing file is named.
 * Every encoded case goes through both load_image_bytes and load_image_file on a copy written into
 * a temporary tree, and both must give the same outcome. Each case states the exact refusal text
 * it expects, or none when the image should load.
 */
#include "platform/image_loading.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_store.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value most significant byte first, as PNG lengths and header fields need; 1024
// becomes 00 00 04 00.
void put_u32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Bitwise reflected CRC-32 from index from to the end; 0u - (crc & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is XORed in only when a one bit is shifted out.
std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_u32(png, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length, so start is taken after the length
  // has been written.
  std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_u32(png, crc32(png, start));
}

// The PNG signature followed by an IHDR of width, height, bit depth 8 and colour type 6; the three
// trailing zeros choose the default compression, filter and interlace methods.
Bytes png_start(std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  put_chunk(png, "IHDR", header);
  return png;
}

// A whole transparent RGBA image, its rows in stored (uncompressed) deflate blocks.
Bytes transparent_png(std::uint32_t width, std::uint32_t height) {
  // Each row is one filter byte of 0 followed by width*4 RGBA bytes, all zero, so the image is
  // fully transparent; 3 by 2 gives 2 * (1 + 12) = 26 bytes.
  Bytes raw(static_cast<std::size_t>(height) * (1 + width * 4), 0);
  Bytes zlib = {0x78, 0x01};
  // A stored block holds at most 65535 bytes, so 1024 by 1025 (1025 * 4097 = 4,199,425 bytes)
  // needs 65 blocks, the last of 5185 bytes.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    // The first bit marks the last block, and the block-type bits are left at zero, which selects
    // a stored block.
    zlib.push_back(at + length >= raw.size() ? 1 : 0);
    // The block length and then its ones' complement, each as two little-endian bytes, as a stored
    // deflate block requires.
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  // Adler-32 of the uncompressed rows, appended big-endian as the zlib trailer that ends the
  // stream.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(zlib, (b << 16) | a);
  Bytes png = png_start(width, height);
  put_chunk(png, "IDAT", zlib);
  put_chunk(png, "IEND", {});
  return png;
}

// Only the header and the first bytes of the pixel data.
Bytes header_only_png(std::uint32_t width, std::uint32_t height) {
  Bytes png = png_start(width, height);
  // Declares an IDAT of 1000 bytes but supplies only a few, and no IEND follows, so only the
  // header is whole: a loader that reads pixels before checking the IHDR size fails on truncated
  // data instead of giving the size refusal.
  put_u32(png, 1000);
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x01, 0x00});
  return png;
}

// Writes the low `bytes` bytes of value least significant first, as the icon and RIFF formats
// need.
void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A Windows icon file of one black, opaque picture of `side` by `side` pixels (at most 256), one bit deep.
Bytes one_bit_icon(std::uint32_t side) {
  // Rows of a one-bit bitmap are padded to 32 bits: side 16 gives 4 bytes a row and side 256 gives
  // 32.
  const std::uint32_t row_bytes = (side + 31) / 32 * 4;
  // A 40-byte bitmap header, the 8 bytes written just before the rows, then side colour rows and
  // side mask rows; for side 32 that is 40 + 8 + 2 * 4 * 32 = 304 bytes.
  const std::uint32_t picture_bytes = 40 + 8 + 2 * row_bytes * side;
  Bytes icon;
  put_le(icon, 0, 2);
  put_le(icon, 1, 2);                               // an icon
  put_le(icon, 1, 2);                               // of one picture
  // The cast keeps only the low byte, so a side of 256 is written as 0.
  icon.push_back(static_cast<std::uint8_t>(side));  // 0 stands for 256
  icon.push_back(static_cast<std::uint8_t>(side));
  icon.insert(icon.end(), {2, 0});
  put_le(icon, 1, 2);  // planes
  put_le(icon, 1, 2);  // bits a pixel
  put_le(icon, picture_bytes, 4);
  // The picture starts at byte 22: the 6-byte file header plus one 16-byte directory entry.
  put_le(icon, 22, 4);
  put_le(icon, 40, 4);
  put_le(icon, side, 4);
  put_le(icon, 2 * side, 4);  // the colour rows and the mask rows
  put_le(icon, 1, 2);
  put_le(icon, 1, 2);
  // The remaining six 4-byte fields of the bitmap header are left at zero.
  for (int field = 0; field < 6; ++field) put_le(icon, 0, 4);
  icon.insert(icon.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  // Colour and mask rows are all zero; a mask bit of 0 keeps its pixel opaque.
  icon.resize(icon.size() + 2 * row_bytes * side, 0);
  return icon;
}

// A RIFF chunk is a 4-byte id, a little-endian size that leaves out the pad byte, then the data
// padded to an even length.
void put_riff_chunk(Bytes& out, const char* id, const Bytes& data) {
  out.insert(out.end(), id, id + 4);
  put_le(out, static_cast<std::uint32_t>(data.size()), 4);
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) out.push_back(0);
}

// An animated cursor (.ani) of `frames` frames, each a one-bit icon of `side` by `side` pixels.
Bytes animated_cursor(std::uint32_t frames, std::uint32_t side) {
  Bytes header;
  for (std::uint32_t field : {36u, frames, frames, 0u, 0u, 0u, 0u, 10u, 1u}) put_le(header, field, 4);
  Bytes list = {'f', 'r', 'a', 'm'};
  const Bytes icon = one_bit_icon(side);
  // Every frame is the same icon, so an animation holds frames * side * side pixels; 17 frames of
  // 256 by 256 make 1,114,112, over the 1,048,576 bound though each frame alone fits.
  for (std::uint32_t frame = 0; frame < frames; ++frame) put_riff_chunk(list, "icon", icon);
  Bytes body = {'A', 'C', 'O', 'N'};
  put_riff_chunk(body, "anih", header);
  put_riff_chunk(body, "LIST", list);
  Bytes riff;
  put_riff_chunk(riff, "RIFF", body);
  return riff;
}

// A GIF of `frames` frames of one pixel each.
Bytes gif_of_pixels(int frames) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int frame = 0; frame < frames; ++frame) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});    // a tenth of a second
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});  // at 0,0, 1 by 1
    gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0});              // clear, pixel 0, end
  }
  gif.push_back(0x3B);
  return gif;
}

// A view over the vector's own bytes, valid only while that vector lives.
std::string_view as_text(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The refusal text expected for too many pixels; it must match check_image_size's wording exactly,
// both sides printed in full.
std::string too_large(std::int64_t width, std::int64_t height) {
  return "image of " + std::to_string(width) + " by " + std::to_string(height) +
         " pixels is larger than the 1048576 pixels an image may have";
}

// The cases sit on both sides of 1024 * 1024 = 1,048,576, square and as a one-pixel strip, so the
// bound is on the product of the sides and not on either side.
TEST(ImageLoading, SizesAreHeldToTheirBoundWithoutOverflow) {
  // Squaring kHuge overflows std::int64_t, yet the expected answer is still the ordinary size
  // refusal naming both sides.
  constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* shows;
    std::int64_t width, height;
    std::optional<std::string> refusal;  // none: accepted
  };
  const std::vector<Case> cases = {
      {"one pixel", 1, 1, std::nullopt},
      {"exactly the bound", 1024, 1024, std::nullopt},
      {"a strip of the whole bound", 1048576, 1, std::nullopt},
      {"one row more", 1024, 1025, too_large(1024, 1025)},
      {"a strip one pixel longer", 1, 1048577, too_large(1, 1048577)},
      {"the size that froze the window", 4096, 4096, too_large(4096, 4096)},
      {"a product that would overflow", kHuge, kHuge, too_large(kHuge, kHuge)},
      {"no width", 0, 5, "width and height must be positive integers"},
      {"a negative height", 5, -1, "width and height must be positive integers"},
  };
  for (const Case& c : cases) {
    auto fits = check_image_size(c.width, c.height);
    // An accepted size maps to no refusal and a refused one to its error text, so one comparison
    // covers both outcomes.
    EXPECT_EQ(fits ? std::nullopt : std::optional(fits.error()), c.refusal) << c.shows;
  }
}

TEST(ImageLoading, EncodedImagesOverTheBoundAreRefusedFromTheirHeader) {
  struct Case {
    const char* shows;
    Bytes encoded;
    std::optional<std::pair<int, int>> size;  // none: refused
    std::string refusal;                      // the refusal, or empty for a decoder's own error
  };
  const std::vector<Case> cases = {
      {"a small image decodes", transparent_png(3, 2), std::pair{3, 2}, ""},
      {"an image at the bound decodes", transparent_png(1024, 1024), std::pair{1024, 1024}, ""},
      {"a whole image one row over the bound", transparent_png(1024, 1025), std::nullopt,
       too_large(1024, 1025)},
      {"a header of 16384 by 16384 is refused before its pixels", header_only_png(16384, 16384), std::nullopt,
       too_large(16384, 16384)},
      // Its pixels could not even be allocated: a decoder that went first would fail on that.
      {"a header of a million by a million gets the refusal, not a decoder's failure",
       header_only_png(1000000, 1000000), std::nullopt, too_large(1000000, 1000000)},
      {"bytes that are no image", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
       std::nullopt, ""},
  };
  testing::TempTree tree;
  auto files = make_local_file_system();
  for (const Case& c : cases) {
    std::string file =
        tree.add_file(std::string(c.shows) + ".png",
                      std::string_view(reinterpret_cast<const char*>(c.encoded.data()), c.encoded.size()));
    // The in-memory loader and the file loader run on the same bytes and must agree case by case.
    std::expected<GObjectPtr<GdkPixbuf>, std::string> loads[] = {load_image_bytes(c.encoded),
                                                                 load_image_file(*files, file)};
    for (auto& loaded : loads) {
      ASSERT_EQ(loaded.has_value(), c.size.has_value()) << c.shows << ": " << (loaded ? "" : loaded.error());
      if (loaded) {
        EXPECT_EQ(gdk_pixbuf_get_width(loaded->get()), c.size->first) << c.shows;
        EXPECT_EQ(gdk_pixbuf_get_height(loaded->get()), c.size->second) << c.shows;
      } else if (c.refusal.empty()) {
        EXPECT_FALSE(loaded.error().starts_with("image of")) << c.shows << ": " << loaded.error();
      } else {
        EXPECT_EQ(loaded.error(), c.refusal) << c.shows;
      }
    }
  }
}

// However small each frame, the frames of an animation would all be decoded: only a still image is taken.
TEST(ImageLoading, AnimationsAreRefusedAndImagesOfOneFrameDecode) {
  const std::string refusal = "an image of more than one frame is not accepted";
  struct Case {
    const char* shows;
    Bytes encoded;
    std::optional<int> side;  // none: refused
  };
  const std::vector<Case> cases = {
      {"an animated cursor whose frames together are over the bound", animated_cursor(17, 256), std::nullopt},
      {"an animated cursor of two small frames", animated_cursor(2, 16), std::nullopt},
      {"an animated cursor of one frame", animated_cursor(1, 32), 32},
      {"a GIF of two frames", gif_of_pixels(2), std::nullopt},
      {"a GIF of one frame", gif_of_pixels(1), 1},
  };
  testing::TempTree tree;
  auto files = make_local_file_system();
  for (const Case& c : cases) {
    std::string file = tree.add_file(c.shows, as_text(c.encoded));
    std::expected<GObjectPtr<GdkPixbuf>, std::string> loads[] = {load_image_bytes(c.encoded),
                                                                 load_image_file(*files, file)};
    for (auto& loaded : loads) {
      if (!c.side) {
        // A decoded image is turned into the text "decoded", so that loading it fails the
        // comparison with a readable message.
        EXPECT_EQ(loaded ? std::string("decoded") : loaded.error(), refusal) << c.shows;
        continue;
      }
      ASSERT_TRUE(loaded) << c.shows << ": " << loaded.error();
      EXPECT_EQ(gdk_pixbuf_get_width(loaded->get()), *c.side) << c.shows;
      EXPECT_EQ(gdk_pixbuf_get_height(loaded->get()), *c.side) << c.shows;
    }
  }
}

TEST(ImageLoading, AMissingFileIsNamedInItsRejection) {
  // The message names the path exactly as it was given.
  auto loaded = load_image_file(*make_local_file_system(), "/nonexistent/icon.png");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "could not open /nonexistent/icon.png");
}

// A file that starts with a whole 1 by 1 PNG and is then made `size` bytes long without data blocks.
std::string png_file_of_size(testing::TempTree& tree, std::string_view name, std::uint64_t size) {
  std::string file = tree.add_file(name, as_text(transparent_png(1, 1)));
  // Growing the file appends zero bytes after the IEND, so the image stays 1 by 1 and only the
  // file's length decides the outcome.
  std::filesystem::resize_file(tree.path(name), size);
  return file;
}

// Each answered at once: the file is judged on its opened handle before a byte of it is read.
TEST(ImageStore, AnImageFileIsReadOnlyWhenItIsARegularFileWithinItsBound) {
  testing::TempTree tree;
  const std::string small = tree.add_file("icon.png", as_text(transparent_png(3, 2)));
  const std::string folder = tree.add_directory("icons");
  // No writer ever opens it: an open that waited for one would never return.
  const std::string fifo = tree.file("pipe.png");
  // The FIFO must exist, or its case would only find a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string at_bound = png_file_of_size(tree, "at-bound.png", kMaxImageFileBytes);
  const std::string over_bound = png_file_of_size(tree, "over-bound.png", kMaxImageFileBytes + 1);
  // 2ull << 30 is 2,147,483,648 bytes, far over the bound, while the two files above sit at it and
  // one byte past it.
  const std::string huge = png_file_of_size(tree, "huge.png", 2ull << 30);
  const auto too_large = [](const std::string& path) {
    // The text writes out 16777216; the at-bound and over-bound cases only pass while
    // kMaxImageFileBytes has that value.
    return path + " is larger than the 16777216 bytes an image file may have";
  };
  struct Case {
    const char* shows;
    std::string path;
    std::optional<std::string> refusal;  // none: made, 1 by 1 or 3 by 2
  };
  const std::vector<Case> cases = {
      {"a small PNG", small, std::nullopt},
      {"a relative path, from the working directory", "icon.png", std::nullopt},
      {"a PNG in a file of exactly the bound", at_bound, std::nullopt},
      {"the same in a file one byte longer", over_bound, too_large(over_bound)},
      {"the same in a file of 2 GiB", huge, too_large(huge)},
      {"a FIFO that no writer opens", fifo, fifo + " is not a regular file"},
      {"a folder", folder, folder + " is not a regular file"},
      {"a device that never ends", "/dev/zero", "/dev/zero is not a regular file"},
  };
  // The relative-path case resolves against the working directory, which is the tree's root from
  // here on.
  testing::ScopedWorkingDirectory here(tree.root());
  ResourceIds ids;
  ImageStore images(ids);
  for (const Case& c : cases) {
    // from_path takes a JSON object with a path and returns a resource id, which size then looks
    // up under rid.
    auto made = images.from_path(JsonValue{{"path", c.path}});
    if (c.refusal) {
      EXPECT_EQ(made ? std::string("made") : made.error(), *c.refusal) << c.shows;
      continue;
    }
    ASSERT_TRUE(made) << c.shows << ": " << made.error();
    auto size = images.size(JsonValue{{"rid", *made}});
    ASSERT_TRUE(size) << c.shows;
    // The padded files hold the 1 by 1 image, and the small and relative cases the 3 by 2 one, so
    // either size is accepted.
    EXPECT_TRUE(*size == (JsonValue{{"width", 1}, {"height", 1}}) ||
                *size == (JsonValue{{"width", 3}, {"height", 2}}))
        << c.shows << ": " << size->dump();
  }
}

}  // namespace
}  // namespace velmorant
