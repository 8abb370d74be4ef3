#pragma once

// The real documents under tests/data/. A document that is missing, unreadable or empty is a failure that
// names its path, so a test that needs it fails clearly instead of working on an empty text.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::testing {

// A file or folder under tests/data/, such as "edmx/northwind-v4.xml".
std::filesystem::path test_data_path(std::string_view relative);

// The whole file at `path`, or a text naming it.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// read_whole_file of test_data_path(relative).
std::expected<std::string, std::string> read_test_data(std::string_view relative);

// The EDMX documents (the .xml files of tests/data/edmx/), sorted by name; a failure when there are none.
std::expected<std::vector<std::filesystem::path>, std::string> edmx_documents();

}  // namespace velmorant::testing
