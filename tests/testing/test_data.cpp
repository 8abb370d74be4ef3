/*
 * Locates documents under the VELMORANT_TESTDATA_DIR folder and reads them whole. Every failure
 * comes back as a message naming the path rather than as an exception, and `edmx_documents` lists
 * the .xml files of the edmx folder in sorted order.
 */
#include "testing/test_data.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmorant::testing {

std::filesystem::path test_data_path(std::string_view relative) {
  return std::filesystem::path(VELMORANT_TESTDATA_DIR) / relative;
}

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open test document " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  // An open failure has already returned above; `bad` catches an error during the read itself.
  if (in.bad()) return std::unexpected("cannot read test document " + path.string());
  // No document of the suite is empty; an empty one is a broken checkout, not a case to run.
  if (text.view().empty()) return std::unexpected("test document is empty: " + path.string());
  return std::move(text).str();
}

std::expected<std::string, std::string> read_test_data(std::string_view relative) {
  return read_whole_file(test_data_path(relative));
}

std::expected<std::vector<std::filesystem::path>, std::string> edmx_documents() {
  const std::filesystem::path folder = test_data_path("edmx");
  std::error_code error;
  std::vector<std::filesystem::path> documents;
  // The error_code forms end the loop with `error` set instead of throwing when the folder cannot
  // be opened or read further.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() == ".xml") documents.push_back(entry->path());
  }
  if (error)
    return std::unexpected("cannot list test documents in " + folder.string() + ": " + error.message());
  if (documents.empty()) return std::unexpected("no test documents in " + folder.string());
  // Directory order is unspecified; sorting by path gives the same order on every run.
  std::ranges::sort(documents);
  return documents;
}

}  // namespace velmorant::testing
