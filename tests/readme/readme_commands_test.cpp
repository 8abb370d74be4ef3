// The README's table of the nine commands is what a newcomer tries first, so it is held to the program: its
// rows are the dispatcher's commands with their argument keys, and every example line is run against the
// harness and must be answered as the table says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dispatcher.hpp"
#include "support/json_parse.hpp"
#include "testing/invoke_process.hpp"
#include "testing/loopback_http_server.hpp"
#include "testing/temp_tree.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

const std::filesystem::path kSourceDir = std::filesystem::path(VELMORANT_TESTS_DIR).parent_path();

// The places the examples name on a user's machine, which the test fills with its own.
constexpr std::string_view kExamplePublication = "127.0.0.1:8090";
// Every occurrence in an example line is replaced with the temporary tree's unc() form before the
// line is run.
constexpr std::string_view kExampleFolder = "//tmp/velmorant-try";

struct CommandRow {
  std::string name;
  std::optional<std::string> argument;  // the key under "args", none for "none"
  std::string example;
  std::string answers;
  std::vector<std::string> records;  // the files the row links
};

// The text between the heading and the next heading of its level.
std::string section(const std::string& readme, std::string_view heading) {
  // The heading must follow a newline, so a heading on the README's very first line is not found,
  // and the result is empty.
  const std::string start = "\n## " + std::string(heading) + "\n";
  std::size_t at = readme.find(start);
  if (at == std::string::npos) return {};
  at += start.size();
  // With no later heading, find gives npos, and npos - at still reaches past the end, so substr
  // takes the rest of the file.
  return readme.substr(at, readme.find("\n## ", at) - at);
}

std::string between_backticks(const std::string& cell) {
  // Takes everything from the first to the last backtick, so "`a` or `b`" gives "a` or `b". Fewer
  // than two backticks give an empty string.
  std::size_t first = cell.find('`'), last = cell.rfind('`');
  if (first == std::string::npos || last <= first) return {};
  return cell.substr(first + 1, last - first - 1);
}

std::vector<std::string> cells_of(const std::string& row) {
  std::vector<std::string> cells;
  // Rows reaching here start with "| `" and end with " |", so they are at least five characters
  // long. A cell holding " | " would be split in two.
  std::string body = row.substr(2, row.size() - 4);  // without "| " and " |"
  std::size_t start = 0;
  for (std::size_t bar; (bar = body.find(" | ", start)) != std::string::npos; start = bar + 3)
    cells.push_back(body.substr(start, bar - start));
  cells.push_back(body.substr(start));
  return cells;
}

std::vector<CommandRow> command_rows(const std::string& table_section) {
  std::vector<CommandRow> rows;
  std::istringstream lines(table_section);
  // Captures the target of each markdown link "](...)". A target with a '#' cannot match, so links
  // with an anchor are not counted as records.
  const std::regex link(R"(\]\(([^)#]+)\))");
  for (std::string line; std::getline(lines, line);) {
    // The header and separator rows do not start with a backticked cell, so they are skipped.
    if (!line.starts_with("| `") || !line.ends_with(" |")) continue;
    std::vector<std::string> cells = cells_of(line);
    if (cells.size() != 5) {
      ADD_FAILURE() << "a row of the table has " << cells.size() << " cells: " << line;
      continue;
    }
    // The five cells are name, argument, example, answers and records.
    CommandRow row{between_backticks(cells[0]), std::nullopt, between_backticks(cells[2]), cells[3], {}};
    // The backticked argument keeps its quotes, which is why the key from the dispatcher is quoted
    // before the two are compared.
    if (cells[1] != "none") row.argument = between_backticks(cells[1]);
    for (std::sregex_iterator it(cells[4].begin(), cells[4].end(), link), end; it != end; ++it)
      row.records.push_back((*it)[1]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class ReadmeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto text = testing::read_whole_file(kSourceDir / "README.md");
    ASSERT_TRUE(text) << text.error();
    readme_ = std::move(*text);
    rows_ = command_rows(section(readme_, "The nine commands"));
    ASSERT_FALSE(rows_.empty()) << "no table of commands under \"## The nine commands\"";
  }

  std::string readme_;
  std::vector<CommandRow> rows_;
};

TEST_F(ReadmeCommands, TheTableHasARowForEachCommandWithItsArgumentKeyAndRecords) {
  std::map<std::string, std::optional<std::string>> listed;
  for (const CommandRow& row : rows_) {
    // emplace fails on a second row for the same name.
    EXPECT_TRUE(listed.emplace(row.name, row.argument).second) << row.name << " has two rows";
    EXPECT_FALSE(row.records.empty()) << row.name << " links no file of its records";
    for (const std::string& file : row.records)
      EXPECT_TRUE(std::filesystem::is_regular_file(kSourceDir / file)) << row.name << " links " << file;
  }
  for (const ApplicationCommand& command : application_commands()) {
    auto row = listed.find(std::string(command.name));
    if (row == listed.end()) {
      ADD_FAILURE() << command.name << " has no row";
      continue;
    }
    const std::optional<std::string> key =
        command.argument ? std::optional<std::string>("\"" + std::string(*command.argument) + "\"")
                         : std::nullopt;
    EXPECT_EQ(row->second, key) << command.name << "'s argument key";
    // Matched rows are erased, so whatever is left afterwards is a row with no command behind it.
    listed.erase(row);
  }
  for (const auto& [name, key] : listed)
    ADD_FAILURE() << "the table has a row for " << name << ", no command";
}

// A user's first hour: the examples, with the test's own publication and folder in place of the user's,
// answer as the table says.
TEST_F(ReadmeCommands, EveryExampleLineIsAnsweredAsTheTableSays) {
  std::smatch named;
  // The first path under tests/data/edmx/ that the README names is the metadata document served to
  // the examples.
  ASSERT_TRUE(std::regex_search(readme_, named, std::regex(R"(tests/data/edmx/[A-Za-z0-9._-]+\.xml)")))
      << "the README names no EDMX document to publish";
  auto metadata = testing::read_whole_file(kSourceDir / named.str());
  ASSERT_TRUE(metadata) << metadata.error();
  testing::LoopbackHttpServer publication;
  publication.server().Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>a folder</html>", "text/html");
  });
  // The route is a regular expression in httplib, so the '$' of "$metadata" is escaped.
  publication.server().Get("/odata/\\$metadata", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(*metadata, "application/xml");
  });
  testing::TempTree folder;
  folder.add_file("1cv8c.exe");
  folder.add_file("report.epf");
  folder.add_directory("ib");

  std::vector<std::string> lines;
  std::vector<JsonValue> ids;
  for (const CommandRow& row : rows_) {
    std::string line =
        replace_all(row.example, kExamplePublication, "127.0.0.1:" + std::to_string(publication.port()));
    // lines and ids are both filled in table order, so ids[i] and lines[i] belong to rows_[i].
    lines.push_back(replace_all(std::move(line), kExampleFolder, folder.unc()));
    auto call = parse_json(lines.back());
    ASSERT_TRUE(call) << row.name << "'s example is no JSON: " << call.error();
    EXPECT_EQ((*call)["command"], row.name) << "the example of " << row.name << " calls another command";
    // Answers are found by id below, so two examples with the same id could not be told apart.
    EXPECT_TRUE(std::ranges::find(ids, (*call)["id"]) == ids.end()) << row.name << "'s example reuses an id";
    ids.push_back((*call)["id"]);
  }
  // All example lines go through one run of the program, with the API base URL set through the
  // environment.
  auto run = testing::run_invoke(lines, {{"VELMORANT_API_BASE_URL", "http://127.0.0.1:9/api"}});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;

  // Without a window the focus is refused; the row says with what.
  const std::map<std::string, std::string> refused = {
      {"focus_main_window", R"({"code":"MainWindowNotFound"})"}};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const CommandRow& row = rows_[i];
    const std::string answer = testing::find_answer(run, ids[i]);
    auto rejection = refused.find(row.name);
    if (rejection == refused.end()) {
      // Only the prefix is checked: the answer must carry this id and report success, whatever it
      // returns.
      EXPECT_TRUE(answer.starts_with("{\"id\":" + to_compact_text(ids[i]) + ",\"ok\":"))
          << row.name << ": " << answer.substr(0, 600);
      continue;
    }
    // A refused command must give exactly this error. The table's answers cell must quote the same
    // error in backticks.
    EXPECT_EQ(answer, "{\"id\":" + to_compact_text(ids[i]) + ",\"err\":" + rejection->second + "}")
        << row.name;
    EXPECT_NE(row.answers.find("`" + rejection->second + "`"), std::string::npos)
        << row.name << "'s row does not give the answer " << rejection->second;
  }
  // The preflight is ready only when its paths were taken as the files they name.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // A ready preflight shows that the substituted paths reached the files the temporary tree
    // created.
    if (rows_[i].name != "preflight_external_processing") continue;
    const std::string preflight = testing::find_answer(run, ids[i]);
    EXPECT_NE(preflight.find(R"("ready":true)"), std::string::npos) << preflight.substr(0, 600);
  }
}

}  // namespace
}  // namespace velmorant
