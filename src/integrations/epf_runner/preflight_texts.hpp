/*
 * Holds the fixed texts that the preflight reports. They cover platform and mode notes, path
 * findings with their remediations, the executable name, checksum and infobase target findings,
 * credential markers, argument previews and launch plan notes. Every constant is an inline
 * constexpr string_view or array of them, so each has one definition across translation units. The
 * array sizes are part of their types: if a std::array is declared larger than its initializer
 * list, the remaining entries become empty views. A change to an initializer list must therefore
 * change the count as well.
 */
#pragma once

// Every text that the preflight sends, in one place. Path texts hold {label} and {ext} slots.

#include <array>
#include <string_view>

namespace velmorant::preflight_texts {

// These three notes have no slots and are used as written.
inline constexpr std::string_view kWindowsPlatform =
    "Windows platform is supported for the first EPF preflight module.";
inline constexpr std::string_view kExecutionMode =
    "This module is preflight-only and will not spawn a 1C process.";
inline constexpr std::string_view kLicenseBoundary =
    "The preflight requires a customer-installed 1C client and does not bundle 1C binaries or license files.";

// This label and kEpfLabel fill the {label} slot. For example, kPathEmpty with kEpfLabel reads
// "The external processing file path cannot be empty."
inline constexpr std::string_view kExecutableLabel = "1C executable";
inline constexpr std::string_view kExecutableRemediation =
    "Select an absolute path to an installed 1C executable file.";
inline constexpr std::string_view kEpfLabel = "external processing file";
inline constexpr std::string_view kEpfRemediation =
    "Select an absolute path to a signed or controlled .epf file.";

// Each path text has exactly one {label} slot, placed where a noun phrase fits.
inline constexpr std::string_view kPathEmpty = "The {label} path cannot be empty.";
inline constexpr std::string_view kPathNotAbsolute = "The {label} path must be absolute.";
// Unlike its neighbours, this text has no "path" after the slot, so with kExecutableLabel it reads
// "The 1C executable does not exist."
inline constexpr std::string_view kPathNotFound = "The {label} does not exist.";
inline constexpr std::string_view kPathNotInspected = "The {label} could not be inspected.";
inline constexpr std::string_view kPathNotAFile = "The {label} must be a file.";
// This is the only text with an {ext} slot. The slot follows a literal dot, so the value placed
// there must have no dot of its own; "epf" gives ".epf".
inline constexpr std::string_view kPathWrongExtension = "The {label} must use the .{ext} extension.";
inline constexpr std::string_view kPathValid = "The {label} path is valid.";
// This text has no slot.
inline constexpr std::string_view kCheckPermissions = "Check local file permissions and retry.";
// A bracketed marker, written in the same style as the placeholders in the argument previews
// below.
inline constexpr std::string_view kNonUnicodeFileName = "<non-unicode-file-name>";

inline constexpr std::string_view kExecutableNameSupported =
    "The executable name matches a supported 1C client binary.";
inline constexpr std::string_view kExecutableNameUnsupported =
    "The executable name is not a supported 1C client binary.";
// Names the two client binaries by file name; the texts on either side do not list them.
inline constexpr std::string_view kExecutableNameRemediation =
    "Use 1cv8.exe or 1cv8c.exe from an installed 1C distribution.";

// The checksum texts name .epf and SHA-256 literally rather than through slots.
inline constexpr std::string_view kChecksumSkipped =
    "Checksum validation was skipped because the .epf file path is invalid.";
inline constexpr std::string_view kChecksumNotProvided =
    "Expected SHA-256 checksum was not provided for the .epf file.";
inline constexpr std::string_view kChecksumNotProvidedRemediation =
    "Provide expectedSha256 from a trusted package manifest before pilot or production usage.";
inline constexpr std::string_view kChecksumMalformed = "Expected SHA-256 checksum is malformed.";
// A SHA-256 digest is 32 bytes, which is 64 characters at two hexadecimal characters per byte.
inline constexpr std::string_view kChecksumMalformedRemediation =
    "Provide a 64-character hexadecimal SHA-256 value.";
inline constexpr std::string_view kChecksumNotComputed = "The .epf SHA-256 checksum could not be computed.";
inline constexpr std::string_view kChecksumMatches = "The .epf SHA-256 checksum matches the expected value.";
// This text and its remediation are the only checksum texts that tell the reader not to run the
// file.
inline constexpr std::string_view kChecksumMismatch =
    "The .epf SHA-256 checksum does not match the expected value.";
inline constexpr std::string_view kChecksumMismatchRemediation =
    "Do not run this file. Re-download or re-approve the controlled EPF package.";

// The file infobase texts are written out in full instead of reusing the {label} path texts above.
inline constexpr std::string_view kFileInfobaseRemediation =
    "Select an absolute path to an existing file-based 1C infobase directory.";
inline constexpr std::string_view kFileInfobaseEmpty = "The file infobase path cannot be empty.";
// The file and server targets each have their own credentials finding and remediation, differing
// only in what the target is said to hold.
inline constexpr std::string_view kFileInfobaseCredentials =
    "The file infobase target appears to contain credentials or a raw connection string.";
inline constexpr std::string_view kFileInfobaseCredentialsRemediation =
    "Provide only an infobase directory path. Credentials must stay in secure local storage.";
inline constexpr std::string_view kFileInfobaseNotAbsolute = "The file infobase path must be absolute.";
inline constexpr std::string_view kFileInfobaseNotFound = "The file infobase target does not exist.";
inline constexpr std::string_view kFileInfobaseNotFoundRemediation =
    "Select an existing file-based 1C infobase directory.";
// This is a directory counterpart to kPathNotInspected; its remediation speaks of directory
// permissions, where kCheckPermissions speaks of file permissions.
inline constexpr std::string_view kFileInfobaseNotInspected =
    "The file infobase target could not be inspected.";
inline constexpr std::string_view kFileInfobaseNotInspectedRemediation =
    "Check local directory permissions and retry.";
inline constexpr std::string_view kFileInfobaseNotADirectory =
    "The file infobase target must be a directory.";
inline constexpr std::string_view kFileInfobaseNotADirectoryRemediation =
    "Select the root directory of the file-based 1C infobase.";
inline constexpr std::string_view kFileInfobaseValid = "The file infobase target is valid.";

// The server target has no not-found or not-a-directory texts, only incomplete, credentials and
// valid.
inline constexpr std::string_view kServerInfobaseIncomplete =
    "The server infobase target requires both server and infobase names.";
inline constexpr std::string_view kServerInfobaseIncompleteRemediation =
    "Provide server and infobase names only. Do not include credentials.";
inline constexpr std::string_view kServerInfobaseCredentials =
    "The server infobase target appears to contain credentials or a raw connection string.";
inline constexpr std::string_view kServerInfobaseCredentialsRemediation =
    "Provide only server and infobase names. Credentials must stay in secure local storage.";
inline constexpr std::string_view kServerInfobaseValid = "The server infobase target is valid.";

// Same text as the fourth entry of kFileArgumentPreview.
inline constexpr std::string_view kFileInfobasePlaceholder = "<file-infobase-directory>";

// Tested in this order after ";" and the "://" with "@" pair.
inline constexpr std::array<std::string_view, 11> kCredentialMarkers{
    "access_token", "api_key", "authorization:", "bearer ", "secret=",          "usr=",
    "user=",        "pwd=",    "password=",      "token=",  "connectionstring="};

// The file and server previews differ only in their third and fourth entries: /F with the infobase
// directory marker, or /S with <server>/<infobase>.
inline constexpr std::array<std::string_view, 6> kFileArgumentPreview{
    "<customer-installed-1c-client>", "ENTERPRISE", "/F",
    "<file-infobase-directory>",      "/Execute",   "<validated-epf-file>"};
// Same length as the file preview; the other four entries match it position by position.
inline constexpr std::array<std::string_view, 6> kServerArgumentPreview{"<customer-installed-1c-client>",
                                                                        "ENTERPRISE",
                                                                        "/S",
                                                                        "<server>/<infobase>",
                                                                        "/Execute",
                                                                        "<validated-epf-file>"};
// Three notes, so the declared size of 3 must change whenever a note is added or removed.
inline constexpr std::array<std::string_view, 3> kLaunchPlanNotes{
    "This is a non-executing plan for operator review only.",
    "Actual command-line behavior must be hardened on target customer environments before enabling "
    "execution.",
    "The module does not bundle 1C binaries, license files, or credentials."};

}  // namespace velmorant::preflight_texts
