#pragma once

// The Windows path rules that the preflight applies to the text of a path, whatever machine it runs on.
// Separators are "\" and "/", except inside the verbatim namespace ("\\?\"), where only "\" separates.
// Whether such a path names anything is the file system's answer: on POSIX only a path from the root
// does, so a drive or verbatim path is "not found" there rather than looked up in the working directory.

#include <optional>
#include <string_view>

namespace velmorant {

// A drive letter, colon and separator; a UNC path (two separators, server, share); or a path in the
// verbatim or device namespace. A single leading separator or a bare "C:" is not absolute.
bool is_absolute_windows_path(std::string_view path);

// The last normal component: trailing separators and "." components are passed over; none when the
// path ends in "..", or holds nothing after its prefix (a bare "C:\" or "\\server\share").
std::optional<std::string_view> final_path_component(std::string_view path);

// The text after the last "." of a file name; none without a ".", or when the only "." comes first.
std::optional<std::string_view> file_name_extension(std::string_view file_name);

}  // namespace velmorant
