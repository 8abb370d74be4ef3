#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/builtin_arguments.hpp"
#include "platform/file_system.hpp"
#include "platform/image_loading.hpp"
#include "platform/resource_ids.hpp"

namespace velmorant {

// The page's images, held by resource id until it closes them or ends: the "image:*" commands and
// "resources:close". They need no window; gdk-pixbuf (GLib and the image loaders, not GTK) holds and decodes
// the pixels; "image:from_path" reads its file through `files`.
class ImageStore {
 public:
  explicit ImageStore(ResourceIds& ids, std::unique_ptr<FileSystem> files = make_local_file_system())
      : ids_(ids), files_(std::move(files)) {}
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // "image:new": an image from its RGBA bytes, width and height.
  BuiltinAnswer make(const JsonValue& args);
  // "image:from_bytes" and "image:from_path": an encoded image (PNG, JPEG, ICO, ...).
  BuiltinAnswer from_bytes(const JsonValue& args);
  BuiltinAnswer from_path(const JsonValue& args);
  // "image:rgba": four numbers per pixel, row by row; "image:size": its width and height.
  BuiltinAnswer rgba(const JsonValue& args) const;
  BuiltinAnswer size(const JsonValue& args) const;
  // "resources:close".
  BuiltinAnswer close(const JsonValue& args);
  // The page that made them ended.
  void clear() { images_.clear(); }

 private:
  std::uint32_t add(GObjectPtr<GdkPixbuf> pixbuf);
  std::expected<GdkPixbuf*, std::string> find(const JsonValue& args) const;

  ResourceIds& ids_;
  std::unique_ptr<FileSystem> files_;
  std::map<std::uint32_t, GObjectPtr<GdkPixbuf>> images_;
};

}  // namespace velmorant
