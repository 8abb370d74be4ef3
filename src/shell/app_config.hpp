#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant {

inline constexpr std::string_view kAppIdentifier = "com.velmorant.agent";
inline constexpr std::string_view kProductName = "Velmorant Agent";
// The project's version in CMakeLists.txt, the one place it is written.
extern const std::string_view kAppVersion;
// The desktop shell's own version: "webkitgtk-" and the version of the WebKitGTK the build was configured
// with, so the window and the harness give the same answer.
extern const std::string_view kShellVersion;
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDevelopmentUrl = "http://127.0.0.1:1420/";
inline constexpr std::string_view kDevelopmentOrigin = "http://127.0.0.1:1420";
inline constexpr std::string_view kFrontendDist = "../dist";

// The page's content security policy, four directives.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src 'self' http://127.0.0.1:* http://localhost:* https://*:*; "
    "img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'";

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// "MAJOR.MINOR.PATCH", each a decimal number without a leading zero.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, row by row
};

struct WindowConfig {
  std::string label;
  std::string page;  // relative to the front end's address
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// Everything the shell is built with; fixed at build time.
struct AppContext {
  std::string identifier;
  std::string product_name;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::string development_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  WindowIcon default_window_icon;
  std::string capability;  // the one capability, "default"; its grants are the built-in command table
};

// Assembles the context; fails only when a fixed text does not parse.
std::expected<AppContext, std::string> generate_context();

// The page address of a configured window: the development address joined with its page.
std::string window_url(const AppContext& context, const WindowConfig& window);

}  // namespace velmorant
