#include "shell/external_url.hpp"

#include <gtest/gtest.h>

#include "pipeline_calls.hpp"
#include "testing/fake_shell.hpp"
#include "testing/invoke_process.hpp"
#include "testing/url_corpus.hpp"

namespace velmorant {
namespace {

using namespace std::string_literals;
using testing::find_answer;
using testing::invoke_line;
using testing::run_invoke;

TEST(ExternalUrl, DecidesTheEdgeCases) {
  struct Case {
    const char* shows;
    std::string text;
    std::expected<std::string, ExternalUrlError> answer;
  };
  const auto invalid = std::unexpected(ExternalUrlError::invalid_url);
  const auto unsafe = std::unexpected(ExternalUrlError::unsafe_url);
  const std::vector<Case> cases{
      {"blanks around are trimmed, not normalised", " \u00a0https://Login.Example/a/../b\u3000\n",
       "https://Login.Example/a/../b"},
      {"an upper-case scheme passes", "HTTPS://login.example/", "HTTPS://login.example/"},
      {"a relative address", "/auth/start", invalid},
      {"the ftp scheme", "ftp://login.example/", invalid},
      {"the file scheme", "file:///etc/passwd", invalid},
      {"the javascript scheme", "javascript:alert(1)", invalid},
      {"only blanks", " \t ", invalid},
      {"user name and password", "https://user:secret@login.example/", unsafe},
      {"a password alone", "https://:secret@login.example/", unsafe},
      {"an empty fragment", "https://login.example/#", unsafe},
      {"a credential key in capitals", "https://login.example/?Access_Token=x", unsafe},
      {"a percent-encoded credential key", "https://login.example/?%74oken=x", unsafe},
      {"a plus sign in a key is a blank, so no match", "https://login.example/?api+key=x",
       "https://login.example/?api+key=x"},
      {"a key that only contains a credential word", "https://login.example/?token_type=x&authority=y",
       "https://login.example/?token_type=x&authority=y"},
      {"a credential word as a value", "https://login.example/?scope=token&x=password",
       "https://login.example/?scope=token&x=password"},
      {"an empty key is skipped", "https://login.example/?=token&&", "https://login.example/?=token&&"},
      {"a credential key after other pairs", "https://login.example/?a=1&b&client_secret", unsafe},
      {"a NUL byte would cut the text handed to the browser", "https://login.example/\0evil.example/"s,
       invalid},
      {"even at the end, where the parser alone would drop it", "https://login.example/\0"s, invalid},
  };
  for (const auto& c : cases) EXPECT_EQ(check_external_url(c.text), c.answer) << c.shows;
}

// Node's URL and URLSearchParams decided each corpus address the way the shell must (see url_corpus.mjs).
TEST(ExternalUrl, InvokeDecidesEveryCorpusAddressAsNodeDoes) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::size_t, const JsonValue*>> sent;
  std::string expected_opened;
  for (const JsonValue& entry : testing::url_corpus()["external"]) {
    if (testing::find_known_url_difference(entry["input"].get<std::string>())) continue;
    std::size_t id = sent.size();
    lines.push_back(invoke_line(id, "open_external_auth_url", JsonValue{{"url", entry["input"]}}));
    sent.emplace_back(id, &entry);
    if (entry["answer"] == "open") expected_opened += "open-url " + entry["opened"].get<std::string>() + "\n";
  }
  ASSERT_GT(sent.size(), 500u);
  auto run = run_invoke(lines);
  EXPECT_EQ(run.exit_status, 0);
  for (const auto& [id, entry] : sent) {
    std::string answer = (*entry)["answer"].get<std::string>();
    std::string expected = answer == "open"
                               ? R"({"id":)" + std::to_string(id) + R"(,"ok":null})"
                               : R"({"id":)" + std::to_string(id) + R"(,"err":")" + answer + R"("})";
    EXPECT_EQ(find_answer(run, id), expected) << "input " << (*entry)["input"].dump();
  }
  EXPECT_EQ(run.standard_error, expected_opened);
}

class FailingOpener final : public testing::FakeShell {
 public:
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return std::unexpected("no handler for https");
  }
  std::vector<std::string> opened;
};

TEST(ExternalUrl, DispatcherAnswersBareStringsAndArgumentErrors) {
  FailingOpener shell;
  CallPipeline pipeline(shell);
  struct Case {
    const char* shows;
    JsonValue args;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"an opener failure drops its details", JsonValue{{"url", " https://login.example/ "}},
       R"("browserOpenFailed")"},
      {"a refused address never reaches the opener", JsonValue{{"url", "https://u@login.example/"}},
       R"("unsafeUrl")"},
      {"nor one holding a NUL, which the opener would get cut",
       JsonValue{{"url", "https://login.example/\0x"s}}, R"("invalidUrl")"},
      {"a missing argument is the shell's error", JsonValue::object(),
       R"("invalid args `url` for command `open_external_auth_url`: command open_external_auth_url missing )"
       R"(required key url")"},
  };
  for (const auto& c : cases) {
    Answered answered = call_as_page(pipeline, "open_external_auth_url", c.args);
    EXPECT_TRUE(answered.taken);
    std::optional<CallAnswer> answer = answered.answer;
    ASSERT_TRUE(answer) << c.shows;
    EXPECT_FALSE(answer->resolved) << c.shows;
    EXPECT_EQ(answer->json, c.answer) << c.shows;
  }
  EXPECT_EQ(shell.opened, std::vector<std::string>{"https://login.example/"});

  std::optional<CallAnswer> answer =
      call_as_page(pipeline, "open_external_auth_url", JsonValue{{"url", 5}}).answer;
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->json.starts_with(R"("invalid args `url` for command `open_external_auth_url`: )"));
}

}  // namespace
}  // namespace velmorant
