/*
 * Verifies an external processing file against a SHA-256 supplied with the request. The file is
 * streamed block by block into a Sha256 hasher through read_whole_file, and each kind of read
 * failure is mapped to its own description. check_epf_checksum ties this together: it skips when
 * the path check failed, warns when no digest was given, fails on a malformed digest, an
 * unreadable file or a mismatch, and passes only when the two lower-case hex strings are equal.
 */
#include "integrations/epf_runner/epf_checksum.hpp"

#include "integrations/epf_runner/preflight_checks.hpp"
#include "integrations/epf_runner/preflight_texts.hpp"
#include "support/digest.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace texts = preflight_texts;

std::expected<std::string, std::string> compute_epf_sha256(FileSystem& files, std::string_view path) {
  Sha256 hasher;
  auto read = read_whole_file(files, path, kEpfMaxHashedBytes, kEpfReadBlockBytes,
                              [&](std::span<const std::byte> block) {
                                hasher.update(block.data(), block.size());
                                return true;
                              });
  if (read) return hex_digest(hasher.finish());
  switch (read.error()) {
    case WholeFileFailure::not_opened:
      return std::unexpected(std::string("EPF file could not be opened"));
    case WholeFileFailure::no_status:
      return std::unexpected(std::string("EPF file metadata could not be read"));
    // The path check saw a file, but a pipe or device may have taken its place since.
    case WholeFileFailure::not_a_file:
      return std::unexpected(std::string("EPF path no longer names a regular file"));
    case WholeFileFailure::too_large:
      return std::unexpected(
          std::string("EPF file exceeds 64 MiB; checksum validation is not supported for files this large"));
    case WholeFileFailure::not_read:
      break;
  }
  // Reached for not_read and for any failure value the switch does not list.
  return std::unexpected(std::string("EPF file could not be read"));
}

std::optional<std::string> normalize_expected_sha256(std::string_view expected) {
  std::string normalized = ascii_lowercase(trim_unicode_whitespace(expected));
  // Trimming and lower-casing happen first, so surrounding spaces or upper-case digits are
  // accepted; anything not exactly 64 characters after that is rejected.
  if (normalized.size() != 64) return std::nullopt;
  for (char c : normalized) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return normalized;
}

EpfPreflightCheck check_epf_checksum(FileSystem& files, const ExternalProcessingPreflightRequest& request,
                                     const EpfPreflightCheck& epf_path_check) {
  constexpr EpfCheckCode code = EpfCheckCode::external_processing_checksum;
  // Only a failed path check skips, because there is then no confirmed file to hash.
  if (epf_path_check.status == EpfCheckStatus::failed) {
    return {code, EpfCheckStatus::skipped, std::string(texts::kChecksumSkipped), std::nullopt};
  }
  if (!request.expected_sha256) {
    return {code, EpfCheckStatus::warning, std::string(texts::kChecksumNotProvided),
            std::string(texts::kChecksumNotProvidedRemediation)};
  }
  std::optional<std::string> expected = normalize_expected_sha256(*request.expected_sha256);
  // The expected value is validated before the file is read, so a malformed digest never costs a
  // read of up to 64 MiB.
  if (!expected) return failed_check(code, texts::kChecksumMalformed, texts::kChecksumMalformedRemediation);
  auto actual = compute_epf_sha256(files, request.external_processing_path);
  // The specific read failure is dropped here; every failure maps to the same record.
  if (!actual) return failed_check(code, texts::kChecksumNotComputed, texts::kCheckPermissions);
  if (*actual != *expected)
    return failed_check(code, texts::kChecksumMismatch, texts::kChecksumMismatchRemediation);
  return {code, EpfCheckStatus::passed, std::string(texts::kChecksumMatches), std::nullopt};
}

}  // namespace velmorant
