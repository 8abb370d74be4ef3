/*
 * Feeds the page call router one call at a time, each with a fresh headless shell and dispatcher,
 * and checks the single answer it gives back. Each case's argument text is parsed first; text that
 * fails to parse travels as args_error instead of args, so the router, not the test, turns it into
 * a rejection. A trailing '*' in an expected answer marks a resolved answer that is checked only
 * by its prefix; every other case must be rejected with exactly that JSON text. The opener's log
 * must stay empty in every case.
 */
#include "shell/page_call_router.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/headless_shell.hpp"
#include "support/json_parse.hpp"

namespace velmorant {
namespace {

constexpr const char* kLocalPage = "http://127.0.0.1:1420/index.html";

// One call as the window hands it over: what the page sent, and what its document is.
struct SentCall {
  const char* shows;
  std::string name;
  std::string args_text;  // as the page's bridge sent it
  bool from_current_page;
  std::string answer;  // the exact JSON text of the rejection
};

TEST(PageCallRouter, JudgesTheSendingDocumentAndTheArgumentsAsTheyWereSent) {
  // 200 opening brackets followed by 200 closing ones are well-formed JSON nested 200 deep, and
  // the expected answers show that this depth exceeds the reader's recursion limit.
  std::string deep(200, '[');
  deep += std::string(200, ']');
  const std::vector<SentCall> cases = {
      {"a NUL inside a name is part of the name", std::string("health\0junk", 11), "{}", true,
       R"("Command health\u0000junk not found")"},
      {"and so inside a built-in's name", std::string("window:title\0x", 14), "{}", true,
       R"("Command window:title\u0000x not found")"},
      {"a document the window has replaced gets no application command", "health", "{}", false,
       R"("Command health not allowed by ACL")"},
      {"nor a built-in", "window:title", "{}", false, R"("Command window:title not allowed by ACL")"},
      {"a request too deep to read is rejected as unreadable", "plan_write_package",
       R"({"request":)" + deep + "}", true,
       R"("invalid args `request` for command `plan_write_package`: recursion limit exceeded")"},
      {"as is a url argument", "open_external_auth_url", R"({"url":)" + deep + "}", true,
       R"("invalid args `url` for command `open_external_auth_url`: recursion limit exceeded")"},
      {"an external address holding a NUL is refused, never opened cut", "open_external_auth_url",
       R"({"url":"https://login.example/\u0000evil"})", true, R"("invalidUrl")"},
      {"a command without an argument of its own says so in its own words", "health", deep, true,
       R"("invalid args for command `health`: recursion limit exceeded")"},
      {"a built-in rejects unreadable arguments before it runs", "opener:open_url", R"({"url":)" + deep + "}",
       true, R"("invalid args for command `opener:open_url`: recursion limit exceeded")"},
      {"arguments that are not an object keep the key rules", "plan_write_package", "[1]", true,
       R"("invalid args `request` for command `plan_write_package`: command plan_write_package missing )"
       R"(required key request")"},
      {"and reach a command that reads none", "get_agent_status", R"("text")", true,
       R"({"runState":"ready",*)"},
  };
  for (const SentCall& c : cases) {
    std::ostringstream opener_log;
    HeadlessShell shell(opener_log);
    Dispatcher dispatcher(shell);
    PageCallRouter router(shell, dispatcher);
    PageCall call{c.name, nullptr, "main", kLocalPage, nullptr};
    // A parse failure is handed over as args_error rather than dropped, so the deep cases reach
    // the router as unreadable arguments and are named per command.
    auto args = parse_json(c.args_text);
    if (args) {
      call.args = std::move(*args);
    } else {
      call.args_error = args.error();
    }
    call.from_current_page = c.from_current_page;
    // Stays empty unless the router answers through respond before route returns; the assertion
    // below then fails the case.
    std::optional<std::pair<bool, std::string>> answered;
    call.respond = [&](bool resolved, std::string json) { answered.emplace(resolved, std::move(json)); };
    router.route(std::move(call));
    ASSERT_TRUE(answered) << c.shows;
    // Only the get_agent_status case ends in '*': its answer must be resolved, and only the text
    // before the '*' is compared, as a prefix.
    if (c.answer.ends_with('*')) {
      EXPECT_TRUE(answered->first) << c.shows;
      EXPECT_TRUE(answered->second.starts_with(c.answer.substr(0, c.answer.size() - 1)))
          << c.shows << ": " << answered->second;
    } else {
      EXPECT_FALSE(answered->first) << c.shows;
      EXPECT_EQ(answered->second, c.answer) << c.shows;
    }
    EXPECT_EQ(opener_log.str(), "") << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
