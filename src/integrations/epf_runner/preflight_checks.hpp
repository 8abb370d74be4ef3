#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "integrations/epf_runner/preflight_request.hpp"
#include "platform/file_system.hpp"
#include "support/json_record.hpp"

namespace velmorant {

enum class EpfCheckCode {
  windows_platform,
  execution_mode,
  license_boundary,
  one_c_executable_path,
  one_c_executable_name,
  external_processing_path,
  external_processing_checksum,
  infobase_target,
};

template <>
struct EnumDescription<EpfCheckCode> {
  static constexpr std::array<std::string_view, 8> wire_names{"windows-platform",
                                                              "execution-mode",
                                                              "license-boundary",
                                                              "one-c-executable-path",
                                                              "one-c-executable-name",
                                                              "external-processing-path",
                                                              "external-processing-checksum",
                                                              "infobase-target"};
};

enum class EpfCheckStatus { passed, warning, failed, skipped };

template <>
struct EnumDescription<EpfCheckStatus> {
  static constexpr std::array<std::string_view, 4> wire_names{"passed", "warning", "failed", "skipped"};
};

struct EpfPreflightCheck {
  EpfCheckCode code{};
  EpfCheckStatus status{};
  std::string message;
  std::optional<std::string> remediation;

  bool operator==(const EpfPreflightCheck&) const = default;
};

template <>
struct RecordDescription<EpfPreflightCheck> {
  static constexpr std::string_view name = "EpfPreflightCheck";
  static constexpr auto fields =
      std::tuple{required("code", &EpfPreflightCheck::code), required("status", &EpfPreflightCheck::status),
                 required("message", &EpfPreflightCheck::message),
                 optional("remediation", &EpfPreflightCheck::remediation)};
};

// What a launch preview may show of a file infobase: a placeholder, never the directory.
struct FileInfobasePreview {
  std::string path_preview;
  bool operator==(const FileInfobasePreview&) const = default;
};

struct ServerInfobasePreview {
  std::string server;
  std::string infobase;
  bool operator==(const ServerInfobasePreview&) const = default;
};

template <>
struct RecordDescription<FileInfobasePreview> {
  static constexpr std::string_view name = "FileInfobasePreview";
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view tag = "file";
  static constexpr auto fields = std::tuple{required("path_preview", &FileInfobasePreview::path_preview)};
};

template <>
struct RecordDescription<ServerInfobasePreview> {
  static constexpr std::string_view name = "ServerInfobasePreview";
  static constexpr std::string_view tag_key = "kind";
  static constexpr std::string_view tag = "server";
  static constexpr auto fields = std::tuple{required("server", &ServerInfobasePreview::server),
                                            required("infobase", &ServerInfobasePreview::infobase)};
};

using InfobaseTargetPreview = std::variant<FileInfobasePreview, ServerInfobasePreview>;

struct PreflightCheckResults {
  std::vector<EpfPreflightCheck> checks;
  std::optional<std::string> executable_file_name;
  std::optional<std::string> epf_file_name;
  std::optional<InfobaseTargetPreview> infobase_preview;
};

struct FilePathCheck {
  EpfPreflightCheck check;
  std::optional<std::string> file_name;  // only when the check passed
};

// The eight checks in their fixed order (seven when the executable path fails). Never fails: every
// problem of the request or of the file system becomes a failed record.
PreflightCheckResults run_preflight_checks(const ExternalProcessingPreflightRequest& request,
                                           FileSystem& files);

// The tests shared by the executable and the .epf file: not empty, absolute, found, a file, extension.
FilePathCheck check_file_path(FileSystem& files, std::string_view path, std::string_view label,
                              std::string_view extension, EpfCheckCode code, std::string_view remediation);

EpfPreflightCheck check_executable_name(std::string_view file_name);

EpfPreflightCheck check_epf_checksum(FileSystem& files, const ExternalProcessingPreflightRequest& request,
                                     const EpfPreflightCheck& epf_path_check);

struct InfobaseTargetCheck {
  EpfPreflightCheck check;
  std::optional<InfobaseTargetPreview> preview;  // only when the check passed
};

InfobaseTargetCheck check_infobase_target(FileSystem& files, const OneCInfobaseTarget& target);

// The preflight's credential screen over an ASCII lower-case copy of the text; only the verdict is kept.
bool looks_like_credentials(std::string_view text);

EpfPreflightCheck failed_check(EpfCheckCode code, std::string_view message, std::string_view remediation);

}  // namespace velmorant
