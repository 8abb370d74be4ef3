#include "platform/image_loading.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

// A few kilobytes at a time, so that a refusal stops the work once the header is in.
constexpr std::size_t kChunkBytes = 4096;

constexpr const char* kAnimationRefusal = "an image of more than one frame is not accepted";

// One image decoded chunk by chunk; the size is judged as soon as the loader knows it.
class BoundedLoader {
 public:
  BoundedLoader() : loader_(gdk_pixbuf_loader_new()) {
    g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(&BoundedLoader::on_size), this);
  }
  ~BoundedLoader() {
    if (!closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
    g_clear_error(&error_);
  }
  BoundedLoader(const BoundedLoader&) = delete;
  BoundedLoader& operator=(const BoundedLoader&) = delete;

  // Whether more bytes are wanted: false once the image is refused or the data is bad.
  bool write(std::span<const std::uint8_t> bytes) {
    if (refusal_ || error_) return false;
    if (!gdk_pixbuf_loader_write(loader_.get(), bytes.data(), bytes.size(), &error_)) return false;
    refuse_animation();
    return !refusal_;
  }

  std::expected<GObjectPtr<GdkPixbuf>, std::string> finish() {
    bool failed = refusal_ || error_;
    gdk_pixbuf_loader_close(loader_.get(), failed ? nullptr : &error_);
    closed_ = true;
    if (!failed) refuse_animation();  // a loader may decode only once it has every byte
    if (refusal_) return std::unexpected(*refusal_);
    GdkPixbuf* pixbuf = error_ ? nullptr : gdk_pixbuf_loader_get_pixbuf(loader_.get());
    if (!pixbuf) return std::unexpected(error_ ? std::string(error_->message) : std::string("not an image"));
    // A loader that never announced its size is still held to the bound.
    VELMORANT_RETURN_IF_ERROR(check_image_size(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)));
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
  }

 private:
  // The bound holds for one picture, but the loaders judge at most the first frame's size and decode every
  // frame as it comes: a file of a thousand frames took seconds and hundreds of megabytes. An animation is
  // refused as soon as the loader knows it has more than one frame (an animated cursor at its first frame,
  // a GIF at its second), so the chunk under way is the most that is decoded past that.
  void refuse_animation() {
    if (refusal_) return;
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader_.get());
    if (animation && !gdk_pixbuf_animation_is_static_image(animation)) refusal_ = kAnimationRefusal;
  }

  static void on_size(GdkPixbufLoader* loader, int width, int height, gpointer self) {
    auto fits = check_image_size(width, height);
    if (fits) return;
    static_cast<BoundedLoader*>(self)->refusal_ = fits.error();
    // A zero size makes the loaders stop before they allocate the pixels; the refusal holds either way.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }

  GObjectPtr<GdkPixbufLoader> loader_;
  GError* error_ = nullptr;
  std::optional<std::string> refusal_;
  bool closed_ = false;
};

}  // namespace

std::expected<void, std::string> check_image_size(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::unexpected("width and height must be positive integers");
  // Each side is checked first, so the product cannot overflow.
  if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels) {
    return std::unexpected("image of " + std::to_string(width) + " by " + std::to_string(height) +
                           " pixels is larger than the " + std::to_string(kMaxImagePixels) +
                           " pixels an image may have");
  }
  return {};
}

std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_bytes(std::span<const std::uint8_t> bytes) {
  BoundedLoader loader;
  for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
    if (!loader.write(bytes.subspan(at, std::min(kChunkBytes, bytes.size() - at)))) break;
  }
  return loader.finish();
}

std::expected<GObjectPtr<GdkPixbuf>, std::string> load_image_file(FileSystem& files, std::string_view path) {
  const std::string named(path);
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(named, failed);
  if (failed) return std::unexpected("could not open " + named);
  BoundedLoader loader;
  auto read = read_whole_file(
      files, absolute.native(), kMaxImageFileBytes, kChunkBytes, [&](std::span<const std::byte> chunk) {
        return loader.write({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
      });
  if (!read) {
    switch (read.error()) {
      case WholeFileFailure::not_opened:
        return std::unexpected("could not open " + named);
      case WholeFileFailure::not_a_file:
        return std::unexpected(named + " is not a regular file");
      case WholeFileFailure::too_large:
        return std::unexpected(named + " is larger than the " + std::to_string(kMaxImageFileBytes) +
                               " bytes an image file may have");
      case WholeFileFailure::no_status:
      case WholeFileFailure::not_read:
        break;
    }
    return std::unexpected("could not read " + named);
  }
  return loader.finish();
}

}  // namespace velmorant
