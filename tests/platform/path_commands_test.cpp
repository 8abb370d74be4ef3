/*
 * Runs each "path:" builtin command from the catalogue against one fixed set of user folders and
 * checks its reply, or its rejection text, from a table of cases. Each call gets a fresh fake
 * shell and builtin state whose path context hands back the given folders. Two further tests check
 * that "resolve" starts a relative path at the process's working folder, and that a command is
 * found only under its exact name.
 */
#include "platform/path_commands.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shell/builtin_commands.hpp"
#include "support/json_parse.hpp"
#include "testing/fake_shell.hpp"

namespace velmorant {
namespace {

namespace fs = std::filesystem;

// Leaving the download folder unset is what makes resolve_directory reject "download" with
// "unknown base directory download", just as it rejects a kind it does not know. The last field is
// the application id that app_data and app_log append to the data folder.
PathContext desktop_of_one_user() {
  UserDirectories dirs;
  dirs.home = "/home/ada";
  dirs.data = "/home/ada/.local/share";
  dirs.config = "/home/ada/.config";
  dirs.cache = "/home/ada/.cache";
  dirs.runtime = "/run/user/1000";
  dirs.temp = "/tmp";
  dirs.desktop = "/home/ada/Desktop";  // and no download folder
  return {dirs, "com.velmorant.agent"};
}

// The catalogue's "path:{command}", and its handler run on the given user's folders.
const BuiltinCommand* find_path_command(std::string_view command) {
  // The "path:" prefix is added here, so passing "path:join" looks up "path:path:join" and finds
  // nothing, which the exact-name test relies on.
  return find_builtin_command("path:" + std::string(command));
}

// Each call gets its own fake shell and state, so no case can see what an earlier one left behind.
BuiltinAnswer run(const BuiltinCommand& command, const JsonValue& args, const PathContext& context) {
  testing::FakeShell shell;
  BuiltinState state;
  // The lambda captures `context` by reference; this is fine only because the handler runs and
  // returns before run() does.
  state.path_context = [&] { return context; };
  BuiltinCall call{args, shell, state};
  return command.handler.body()(call);
}

struct PathCase {
  const char* shows;
  const char* command;
  const char* args;
  // Built from a string, a bool or nullptr in the table below; a case with an empty rejection and
  // a null reply would therefore expect a null answer rather than a refusal.
  JsonValue reply;          // null when the call is rejected
  std::string rejection{};  // the page's text when it is
};

TEST(PathCommands, AnswerFromThePathTextsAndTheUsersFolders) {
  // Join and resolve differ on absolute parts: join ["/srv/agent","/data","file.db"] drops the
  // leading separator of "/data" and gives "/srv/agent/data/file.db", while resolve
  // ["/a","/b/../c"] restarts at "/b/../c" and normalises it to "/c".
  const std::vector<PathCase> cases = {
      {"an application folder with a path inside it", "resolve_directory",
       R"({"directory":"app_data","path":"queue/commands.db"})",
       "/home/ada/.local/share/com.velmorant.agent/queue/commands.db"},
      {"the log folder sits in the application's data", "resolve_directory", R"({"directory":"app_log"})",
       "/home/ada/.local/share/com.velmorant.agent/logs"},
      {"a path inside a folder is normalised", "resolve_directory",
       R"({"directory":"home","path":"../bob/./notes/"})", "/home/bob/notes"},
      {"a user folder the desktop names", "resolve_directory", R"({"directory":"desktop"})",
       "/home/ada/Desktop"},
      {"a user folder the desktop does not name", "resolve_directory", R"({"directory":"download"})", nullptr,
       "unknown base directory download"},
      {"a folder name of no kind", "resolve_directory", R"({"directory":"attic"})", nullptr,
       "unknown base directory attic"},
      {"the folder must be named", "resolve_directory", R"({"path":"x"})", nullptr,
       "argument directory must be a string"},
      {"joining never restarts at the root", "join", R"({"paths":["/srv/agent","/data","file.db"]})",
       "/srv/agent/data/file.db"},
      {"empty parts and a trailing separator drop out", "join", R"({"paths":["a","","b/"]})", "a/b"},
      {"nothing joined is the current folder", "join", R"({"paths":[]})", "."},
      {"the parts must all be texts", "join", R"({"paths":["a",1]})", nullptr,
       "argument paths must be an array of texts"},
      {"resolving restarts at an absolute part", "resolve", R"({"paths":["/a","/b/../c"]})", "/c"},
      {"normalising keeps a relative path relative", "normalize", R"({"path":"a/./b/../c/"})", "a/c"},
      {"an empty path normalises to the current folder", "normalize", R"({"path":""})", "."},
      {"the path must be a text", "normalize", R"({"path":7})", nullptr, "argument path must be a string"},
      {"a rooted path is absolute", "is_absolute", R"({"path":"/etc"})", true},
      {"a relative path is not", "is_absolute", R"({"path":"report"})", false},
      {"a trailing separator does not make a folder its own parent", "dirname", R"({"path":"/a/b/"})", "/a"},
      {"the root has no parent", "dirname", R"({"path":"/"})", nullptr, "path has no parent directory"},
      {"a bare name has no parent", "dirname", R"({"path":"report"})", nullptr,
       "path has no parent directory"},
      {"only the last extension counts", "extname", R"({"path":"archive.tar.gz"})", "gz"},
      {"a hidden file's dot starts no extension", "extname", R"({"path":"/home/ada/.profile"})", nullptr,
       "path has no extension"},
      {"the base name loses the given suffix", "basename", R"({"path":"/srv/report.txt","ext":".txt"})",
       "report"},
      {"but not when it is the whole name", "basename", R"({"path":"/srv/.txt","ext":".txt"})", ".txt"},
      {"a trailing separator is not the base name", "basename", R"({"path":"/srv/reports/"})", "reports"},
  };
  const PathContext context = desktop_of_one_user();
  for (const PathCase& c : cases) {
    const BuiltinCommand* command = find_path_command(c.command);
    ASSERT_NE(command, nullptr) << c.shows;
    // The args texts are all well-formed JSON, so the parse result is dereferenced without a
    // check.
    BuiltinAnswer answer = run(*command, *parse_json(c.args), context);
    // An empty rejection text is what selects the success branch, so each refused case must give
    // the expected error text.
    if (c.rejection.empty()) {
      ASSERT_TRUE(answer) << c.shows << ": " << answer.error();
      EXPECT_EQ(*answer, c.reply) << c.shows;
    } else {
      ASSERT_FALSE(answer) << c.shows << ": " << *answer;
      EXPECT_EQ(answer.error(), c.rejection) << c.shows;
    }
  }
}

TEST(PathCommands, ARelativePathResolvesFromTheWorkingFolder) {
  const BuiltinCommand* resolve = find_path_command("resolve");
  ASSERT_NE(resolve, nullptr);
  BuiltinAnswer answer = run(*resolve, *parse_json(R"({"paths":["reports","./june.csv"]})"), {});
  ASSERT_TRUE(answer) << answer.error();
  // With an empty context, the relative parts are placed under fs::current_path(), and the "./" in
  // "./june.csv" is normalised away.
  EXPECT_EQ(*answer, (fs::current_path() / "reports" / "june.csv").string());
}

TEST(PathCommands, APathCommandIsFoundByItsExactNameOnly) {
  for (const char* name :
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"})
    EXPECT_NE(find_path_command(name), nullptr) << name;
  // Lookup is by the whole name and case: a trailing space, a capital letter, a doubled prefix or
  // an empty name all find nothing. "relative" is not in the catalogue either.
  for (const char* name : {"", "Join", "join ", "path:join", "relative"})
    EXPECT_EQ(find_path_command(name), nullptr) << name;
}

}  // namespace
}  // namespace velmorant
