#pragma once

#include <glib-object.h>

#include <memory>

namespace velmorant {

// Calls GLib's release function for the pointer it owns.
template <auto release>
struct GlibRelease {
  void operator()(auto* pointer) const { release(pointer); }
};

// The one reference to a GObject that the holder owns.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GlibRelease<&g_object_unref>>;

// Text or memory that GLib allocated for the caller.
template <typename T = char>
using GFreePtr = std::unique_ptr<T, GlibRelease<&g_free>>;

using GBytesPtr = std::unique_ptr<GBytes, GlibRelease<&g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, GlibRelease<&g_variant_unref>>;
using GErrorPtr = std::unique_ptr<GError, GlibRelease<&g_error_free>>;
using GUriPtr = std::unique_ptr<GUri, GlibRelease<&g_uri_unref>>;

}  // namespace velmorant
