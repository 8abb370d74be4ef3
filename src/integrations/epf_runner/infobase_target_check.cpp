/*
 * Validates where a 1C infobase lives, either a local directory or a server plus infobase name,
 * and returns a check record with a preview that is set only on success. The file branch tests for
 * emptiness, credential-like text and an absolute Windows path before touching the file system;
 * the server branch trims both names and screens them for credentials. A file target's preview is
 * a fixed placeholder, while a server target's preview carries its trimmed names.
 */
#include "integrations/epf_runner/preflight_checks.hpp"
#include "integrations/epf_runner/preflight_texts.hpp"
#include "integrations/epf_runner/windows_path.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace texts = preflight_texts;
namespace {

constexpr EpfCheckCode kCode = EpfCheckCode::infobase_target;

InfobaseTargetCheck failed(std::string_view message, std::string_view remediation) {
  return {failed_check(kCode, message, remediation), std::nullopt};
}

InfobaseTargetCheck passed(std::string_view message, InfobaseTargetPreview preview) {
  return {{kCode, EpfCheckStatus::passed, std::string(message), std::nullopt}, std::move(preview)};
}

InfobaseTargetCheck check_file_infobase(FileSystem& files, const OneCInfobaseTarget::File& target) {
  const std::string& path = target.path;
  if (path.empty()) return failed(texts::kFileInfobaseEmpty, texts::kFileInfobaseRemediation);
  // Screened before anything else so a connection string is never looked up as a path.
  if (looks_like_credentials(path)) {
    return failed(texts::kFileInfobaseCredentials, texts::kFileInfobaseCredentialsRemediation);
  }
  if (!is_absolute_windows_path(path))
    return failed(texts::kFileInfobaseNotAbsolute, texts::kFileInfobaseRemediation);
  auto metadata = files.metadata(path);
  if (!metadata) {
    // A missing directory and a lookup that failed for any other reason get separate texts.
    if (metadata.error() == LookupFailure::not_found) {
      return failed(texts::kFileInfobaseNotFound, texts::kFileInfobaseNotFoundRemediation);
    }
    return failed(texts::kFileInfobaseNotInspected, texts::kFileInfobaseNotInspectedRemediation);
  }
  // A link is rejected even when it points to a directory.
  if (!metadata->is_directory || metadata->is_link) {
    return failed(texts::kFileInfobaseNotADirectory, texts::kFileInfobaseNotADirectoryRemediation);
  }
  return passed(texts::kFileInfobaseValid, FileInfobasePreview{std::string(texts::kFileInfobasePlaceholder)});
}

InfobaseTargetCheck check_server_infobase(const OneCInfobaseTarget::Server& target) {
  // Trimming first means whitespace-only values count as empty, and a value such as " srv1 " is
  // screened and previewed as srv1.
  std::string_view server = trim_unicode_whitespace(target.server);
  std::string_view infobase = trim_unicode_whitespace(target.infobase);
  if (server.empty() || infobase.empty()) {
    return failed(texts::kServerInfobaseIncomplete, texts::kServerInfobaseIncompleteRemediation);
  }
  if (looks_like_credentials(server) || looks_like_credentials(infobase)) {
    return failed(texts::kServerInfobaseCredentials, texts::kServerInfobaseCredentialsRemediation);
  }
  return passed(texts::kServerInfobaseValid,
                ServerInfobasePreview{std::string(server), std::string(infobase)});
}

}  // namespace

InfobaseTargetCheck check_infobase_target(FileSystem& files, const OneCInfobaseTarget& target) {
  // Any target that is not the File alternative is read as Server.
  if (const auto* file = std::get_if<OneCInfobaseTarget::File>(&target.target)) {
    return check_file_infobase(files, *file);
  }
  return check_server_infobase(std::get<OneCInfobaseTarget::Server>(target.target));
}

}  // namespace velmorant
