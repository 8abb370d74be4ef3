/*
 * Builds the fixed application context. The build's version text is parsed as three dot-separated
 * numbers, and the development address is checked to start with its origin. The context is then
 * filled with one main window, the page policy, the bundle icons and a solid-colour 32 by 32
 * window icon. A window's address is the development address joined with its page.
 */
#include "shell/app_config.hpp"

#include <charconv>

#include "support/return_if_error.hpp"

namespace velmorant {
namespace {

// Every pixel is the given colour at full opacity; size 32 gives 32*32*4 = 4096 bytes.
WindowIcon solid_icon(int size, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  WindowIcon icon{size, size, {}};
  icon.rgba.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int i = 0; i < size * size; ++i) icon.rgba.insert(icon.rgba.end(), {red, green, blue, 255});
  return icon;
}

std::expected<std::uint64_t, std::string> parse_version_number(std::string_view part) {
  // Rejects empty parts and leading zeros, so "0" passes but "01" fails.
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return std::unexpected("invalid version number");
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // from_chars must consume the whole part: "1a" stops early and fails, and a value beyond 64 bits
  // fails too.
  if (error != std::errc{} || end != part.data() + part.size())
    return std::unexpected("invalid version number");
  return value;
}

}  // namespace

const std::string_view kAppVersion = VELMORANT_VERSION;
const std::string_view kShellVersion = "webkitgtk-" VELMORANT_WEBKITGTK_VERSION;

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
  std::size_t first = text.find('.');
  std::size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::unexpected("a version needs three numbers");
  VELMORANT_ASSIGN_OR_RETURN(std::uint64_t major, parse_version_number(text.substr(0, first)));
  VELMORANT_ASSIGN_OR_RETURN(std::uint64_t minor,
                             parse_version_number(text.substr(first + 1, second - first - 1)));
  VELMORANT_ASSIGN_OR_RETURN(std::uint64_t patch, parse_version_number(text.substr(second + 1)));
  return SemanticVersion{major, minor, patch};
}

std::expected<AppContext, std::string> generate_context() {
  auto version = parse_semantic_version(kAppVersion);
  if (!version) return std::unexpected("package version: " + version.error());
  // Window pages are appended to the development address, so that address has to lie under the
  // origin the window is given.
  if (!kDevelopmentUrl.starts_with(kDevelopmentOrigin)) return std::unexpected("development address");

  AppContext context;
  context.identifier = kAppIdentifier;
  context.product_name = kProductName;
  context.package = {"Velmorant Agent", *version, "Velmorant", "Velmorant local desktop-agent",
                     "velmorant-desktop"};
  context.windows.push_back(
      {std::string(kMainWindowLabel), "index.html", std::string(kProductName), 1080, 760, 800, 560});
  context.content_security_policy = kContentSecurityPolicy;
  context.development_url = kDevelopmentUrl;
  context.frontend_dist = kFrontendDist;
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  context.default_window_icon = solid_icon(32, 0x18, 0x5C, 0x78);
  context.capability = "default";
  return context;
}

std::string window_url(const AppContext& context, const WindowConfig& window) {
  return context.development_url + window.page;
}

}  // namespace velmorant
