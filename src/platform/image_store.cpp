/*
 * Serves the page's image commands by turning JSON arguments into pixbufs kept in images_ under
 * ids taken from the shared ResourceIds, and turning stored pixbufs back into JSON. make,
 * from_bytes and from_path check their arguments, build or decode a pixbuf and pass it to add,
 * whose new id is the answer. rgba, size and close find an id's entry in images_ first. Failures
 * become an unexpected message string through fail.
 */
#include "platform/image_store.hpp"

namespace velmorant {
namespace {

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

}  // namespace

BuiltinAnswer ImageStore::make(const JsonValue& args) {
  auto rgba = bytes_arg(args, "rgba");
  auto width = integer_arg(args, "width");
  auto height = integer_arg(args, "height");
  if (!rgba) return fail(rgba.error());
  if (!width || !height) return fail("width and height must be positive integers");
  // The size is checked before the byte count, so width * height * 4 stays within kMaxImagePixels
  // * 4 and cannot overflow; for example, 1024 by 1024 needs exactly 4194304 bytes.
  if (auto fits = check_image_size(*width, *height); !fits) return fail(fits.error());
  if (rgba->size() != static_cast<std::size_t>(*width * *height * 4))
    return fail("rgba must hold width * height * 4 bytes");
  // g_bytes_new copies the page's bytes, and the pixbuf keeps its own reference to the GBytes, so
  // it outlives both rgba and this GBytesPtr.
  GBytesPtr bytes(g_bytes_new(rgba->data(), rgba->size()));
  return add(GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(*width),
                                static_cast<int>(*height), static_cast<int>(*width * 4))));
}

BuiltinAnswer ImageStore::from_bytes(const JsonValue& args) {
  auto data = bytes_arg(args, "bytes");
  if (!data) return fail(data.error());
  auto pixbuf = load_image_bytes(*data);
  if (!pixbuf) return fail(pixbuf.error());
  return add(std::move(*pixbuf));
}

BuiltinAnswer ImageStore::from_path(const JsonValue& args) {
  auto path = file_path_arg(args, "path");
  if (!path) return fail(path.error());
  auto pixbuf = load_image_file(*files_, *path);
  if (!pixbuf) return fail(pixbuf.error());
  return add(std::move(*pixbuf));
}

BuiltinAnswer ImageStore::rgba(const JsonValue& args) const {
  auto image = find(args);
  if (!image) return fail(image.error());
  int width = gdk_pixbuf_get_width(*image), height = gdk_pixbuf_get_height(*image);
  // add_alpha gives a new four-channel copy even when the image already has alpha, so every row
  // below holds four bytes per pixel.
  GObjectPtr<GdkPixbuf> with_alpha(gdk_pixbuf_add_alpha(*image, FALSE, 0, 0, 0));
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha.get());
  int stride = gdk_pixbuf_get_rowstride(with_alpha.get());
  JsonValue bytes = JsonValue::array();
  for (int y = 0; y < height; ++y) {
    // Rows start every stride bytes and can carry padding past width * 4, which is skipped.
    for (int x = 0; x < width * 4; ++x) bytes.push_back(pixels[y * stride + x]);
  }
  return bytes;
}

BuiltinAnswer ImageStore::size(const JsonValue& args) const {
  auto image = find(args);
  if (!image) return fail(image.error());
  return JsonValue{{"width", gdk_pixbuf_get_width(*image)}, {"height", gdk_pixbuf_get_height(*image)}};
}

BuiltinAnswer ImageStore::close(const JsonValue& args) {
  auto id = integer_arg(args, "rid");
  if (!id) return fail(id.error());
  auto it = images_.find(static_cast<std::uint32_t>(*id));
  // The negative check rejects ids that the unsigned cast would otherwise turn into some other id.
  if (*id < 0 || it == images_.end()) return fail("resource id " + std::to_string(*id) + " is invalid");
  images_.erase(it);
  return nullptr;
}

std::uint32_t ImageStore::add(GObjectPtr<GdkPixbuf> pixbuf) {
  std::uint32_t id = ids_.take();
  images_[id] = std::move(pixbuf);
  return id;
}

std::expected<GdkPixbuf*, std::string> ImageStore::find(const JsonValue& args) const {
  auto id = integer_arg(args, "rid");
  if (!id) return fail(id.error());
  auto it = images_.find(static_cast<std::uint32_t>(*id));
  if (*id < 0 || it == images_.end()) return fail("resource id " + std::to_string(*id) + " is not an image");
  // The pointer is borrowed and is valid only while the entry stays in images_.
  return it->second.get();
}

}  // namespace velmorant
