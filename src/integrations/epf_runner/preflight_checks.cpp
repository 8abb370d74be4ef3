/*
 * Runs the external processing preflight as a fixed sequence of check records: three checks that
 * always pass, the executable's path and name, the EPF file's path and checksum, and the infobase
 * target. check_file_path serves both files, so its ordered tests and text patterns are shared,
 * with {label} and {ext} slots filled for each file. Besides the records, the results carry the
 * executable and EPF file names and the infobase preview, each set only when its own checks allow
 * it, so the report can build a launch plan from them.
 */
#include "integrations/epf_runner/preflight_checks.hpp"

#include "integrations/epf_runner/preflight_texts.hpp"
#include "integrations/epf_runner/windows_path.hpp"
#include "support/credential_screen.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace texts = preflight_texts;
namespace {

std::string fill_slot(std::string text, std::string_view slot, std::string_view value) {
  // Only the first occurrence is replaced, and text without the slot comes back unchanged; for
  // example "{label} needs .{ext}" with label EPF and ext epf gives "EPF needs .epf".
  if (std::size_t at = text.find(slot); at != std::string::npos) text.replace(at, slot.size(), value);
  return text;
}

std::string path_text(std::string_view pattern, std::string_view label, std::string_view extension) {
  return fill_slot(fill_slot(std::string(pattern), "{label}", label), "{ext}", extension);
}

EpfPreflightCheck passed_check(EpfCheckCode code, std::string_view message) {
  return {code, EpfCheckStatus::passed, std::string(message), std::nullopt};
}

bool has_extension(std::string_view file_name, std::string_view extension) {
  std::optional<std::string_view> found = file_name_extension(file_name);
  // The extension must be valid UTF-8 and three bytes long before the ASCII lower-case comparison,
  // so an upper-case extension still matches.
  return found && is_valid_utf8(*found) && found->size() == 3 && ascii_lowercase(*found) == extension;
}

}  // namespace

EpfPreflightCheck failed_check(EpfCheckCode code, std::string_view message, std::string_view remediation) {
  return {code, EpfCheckStatus::failed, std::string(message), std::string(remediation)};
}

FilePathCheck check_file_path(FileSystem& files, std::string_view path, std::string_view label,
                              std::string_view extension, EpfCheckCode code, std::string_view remediation) {
  auto fail_with = [&](std::string_view pattern, std::string_view fix) {
    return FilePathCheck{failed_check(code, path_text(pattern, label, extension), fix), std::nullopt};
  };
  auto fail = [&](std::string_view pattern) { return fail_with(pattern, remediation); };
  if (path.empty()) return fail(texts::kPathEmpty);
  if (!is_absolute_windows_path(path)) return fail(texts::kPathNotAbsolute);
  auto metadata = files.metadata(path);
  if (!metadata) {
    if (metadata.error() == LookupFailure::not_found) return fail(texts::kPathNotFound);
    // Lookup errors other than not found point to permissions instead of the caller's remediation.
    return fail_with(texts::kPathNotInspected, texts::kCheckPermissions);
  }
  // A link fails even when its target is a regular file, and so does anything the file system does
  // not report as a file.
  if (metadata->is_directory || metadata->is_link || !metadata->is_file) return fail(texts::kPathNotAFile);
  std::optional<std::string_view> file_name = final_path_component(path);
  if (!file_name || !has_extension(*file_name, extension)) return fail(texts::kPathWrongExtension);
  // Only the extension's encoding was tested so far; a name with invalid UTF-8 elsewhere is
  // replaced by a fixed text.
  std::string name =
      is_valid_utf8(*file_name) ? std::string(*file_name) : std::string(texts::kNonUnicodeFileName);
  return {passed_check(code, path_text(texts::kPathValid, label, extension)), std::move(name)};
}

EpfPreflightCheck check_executable_name(std::string_view file_name) {
  std::string lowered = ascii_lowercase(file_name);
  // The comparison is ASCII case-insensitive, so 1CV8C.EXE passes.
  if (lowered == "1cv8c.exe" || lowered == "1cv8.exe") {
    return passed_check(EpfCheckCode::one_c_executable_name, texts::kExecutableNameSupported);
  }
  return failed_check(EpfCheckCode::one_c_executable_name, texts::kExecutableNameUnsupported,
                      texts::kExecutableNameRemediation);
}

bool looks_like_credentials(std::string_view text) {
  return is_credential_like(text, texts::kCredentialMarkers);
}

PreflightCheckResults run_preflight_checks(const ExternalProcessingPreflightRequest& request,
                                           FileSystem& files) {
  PreflightCheckResults results;
  auto& checks = results.checks;
  checks.push_back(passed_check(EpfCheckCode::windows_platform, texts::kWindowsPlatform));
  checks.push_back(passed_check(EpfCheckCode::execution_mode, texts::kExecutionMode));
  checks.push_back(passed_check(EpfCheckCode::license_boundary, texts::kLicenseBoundary));

  FilePathCheck executable =
      check_file_path(files, request.one_c_executable_path, texts::kExecutableLabel, "exe",
                      EpfCheckCode::one_c_executable_path, texts::kExecutableRemediation);
  checks.push_back(executable.check);
  // file_name is set only on a passed path check, so the name check is left out after a failed
  // path.
  if (executable.file_name) {
    checks.push_back(check_executable_name(*executable.file_name));
    // A path that passes but names an unsupported executable leaves executable_file_name empty.
    if (checks.back().status == EpfCheckStatus::passed) results.executable_file_name = executable.file_name;
  }

  FilePathCheck epf = check_file_path(files, request.external_processing_path, texts::kEpfLabel, "epf",
                                      EpfCheckCode::external_processing_path, texts::kEpfRemediation);
  checks.push_back(epf.check);
  // Unlike the executable name, the EPF name is kept whatever the checksum check says; a failed
  // checksum still blocks the plan through ready.
  results.epf_file_name = epf.file_name;
  checks.push_back(check_epf_checksum(files, request, epf.check));

  InfobaseTargetCheck infobase = check_infobase_target(files, request.infobase);
  checks.push_back(std::move(infobase.check));
  results.infobase_preview = std::move(infobase.preview);
  return results;
}

}  // namespace velmorant
