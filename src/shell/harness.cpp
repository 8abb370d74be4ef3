#include "shell/harness.hpp"

#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_config.hpp"
#include "shell/settings.hpp"
#include "shell/setup_app.hpp"
#include "support/exit_status.hpp"
#include "support/json_parse.hpp"
#include "support/json_stream_reader.hpp"
#include "support/json_write.hpp"
#include "support/text.hpp"

namespace velmorant {
namespace {

// Serialises output lines and counts the calls not yet answered.
class AnswerLines {
 public:
  explicit AnswerLines(std::ostream& out) : out_(out) {}

  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    out_ << line << '\n' << std::flush;
  }
  // Once a line could not be written, the stream takes no more: what follows would be lost too.
  bool output_failed() {
    std::lock_guard lock(mutex_);
    return out_.fail();
  }
  void call_started() {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  // The line goes out in its pieces: a scan's reply runs to many megabytes and is not copied into a
  // line of its own.
  void call_answered(const std::string& id_text, bool resolved, const std::string& json) {
    std::lock_guard lock(mutex_);
    out_ << "{\"id\":" << id_text << (resolved ? ",\"ok\":" : ",\"err\":") << json << "}\n" << std::flush;
    --outstanding_;
    idle_.notify_all();
  }
  void wait_until_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return outstanding_ == 0; });
  }

 private:
  std::ostream& out_;
  std::mutex mutex_;
  std::condition_variable idle_;
  int outstanding_ = 0;
};

// One call's answer, written as its line with the call's id.
class LineSink final : public AnswerSink {
 public:
  LineSink(AnswerLines& lines, std::string id_text) : lines_(lines), id_text_(std::move(id_text)) {}
  void send(bool resolved, std::string json) override { lines_.call_answered(id_text_, resolved, json); }

 private:
  AnswerLines& lines_;
  std::string id_text_;
};

constexpr std::string_view kNoId = "null";

// A line the harness cannot call: the line's id when it could be read, and why.
struct LineRejection {
  std::string id_text{kNoId};
  std::string reason;
};

std::string harness_error_line(const LineRejection& rejection) {
  std::string line = "{\"id\":" + rejection.id_text + ",\"harness_error\":";
  append_json_string(line, rejection.reason);
  line += '}';
  return to_valid_utf8(std::move(line));
}

// One input line's call: the id's text as the line gives it, the command's name, and the bytes of "args".
struct CallLine {
  std::string id_text{kNoId};
  std::string command;
  std::string_view args;
};

// Where each member of the line's object stands; of a key given twice the last counts, as for any
// reader of the object.
struct MemberSpans {
  std::optional<std::string_view> id, command, args;
};

std::string_view trim_json_space(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\n\r");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The whole line must be JSON, but "args" is only stepped over, not built: the pipeline reads it as the
// page's bridge hands it on, with the page's depth limit and argument errors. Stepping over has no depth
// limit of its own.
std::expected<std::optional<MemberSpans>, std::string> find_members(std::string_view line) {
  JsonStreamReader reader(line, 1);
  JsonToken top;
  bool read = reader.next_token(top, false);
  std::optional<MemberSpans> spans;
  if (read && top.kind == JsonToken::Kind::object) {
    spans.emplace();
    read = reader.container([&] {
      return reader.members([&](const std::string& key) {
        if (!reader.colon()) return false;
        std::size_t start = reader.offset();
        if (!reader.skip_value()) return false;
        std::string_view value = trim_json_space(line.substr(start, reader.offset() - start));
        if (key == "id") spans->id = value;
        if (key == "command") spans->command = value;
        if (key == "args") spans->args = value;
        return true;
      });
    });
  } else if (read && top.is_container()) {
    read = reader.skip_value();
  }
  if (read) read = reader.end_document();
  if (!read) return std::unexpected(reader.take_error().display_text());
  return spans;
}

LineRejection not_json(std::string reason) {
  return {std::string(kNoId), "not JSON: " + std::move(reason)};
}

// The id goes back as the line's own text of it (a number keeps its digits, an object its key order),
// once it is known to be one value the reader could build: an id nested too deep is not read.
std::expected<std::string, LineRejection> read_id(const std::optional<std::string_view>& id) {
  if (!id) return std::string(kNoId);
  if (auto parsed = parse_json(*id); !parsed) return std::unexpected(not_json(parsed.error()));
  return std::string(*id);
}

std::expected<CallLine, LineRejection> read_call_line(std::string_view line) {
  if (!is_valid_utf8(line)) return std::unexpected(not_json("the line is not UTF-8"));
  auto spans = find_members(line);
  if (!spans) return std::unexpected(not_json(spans.error()));
  if (!*spans) return std::unexpected(LineRejection{std::string(kNoId), "a call must be a JSON object"});
  const MemberSpans& members = **spans;
  auto id_text = read_id(members.id);
  if (!id_text) return std::unexpected(std::move(id_text.error()));
  CallLine call;
  call.id_text = std::move(*id_text);
  auto rejected = [&](std::string reason) {
    return std::unexpected(LineRejection{call.id_text, std::move(reason)});
  };
  std::optional<JsonValue> command;
  if (members.command) {
    auto parsed = parse_json(*members.command);
    if (!parsed) return rejected("not JSON: " + parsed.error());
    command = std::move(*parsed);
  }
  if (!command || !command->is_string()) return rejected("a call needs \"command\" as a string");
  call.command = command->get<std::string>();
  if (!members.args || !members.args->starts_with('{')) return rejected("a call needs \"args\" as an object");
  call.args = *members.args;
  return call;
}

}  // namespace

std::expected<void, std::string> run_harness(std::istream& in, std::ostream& out, CallPipeline& pipeline,
                                             const PageCaller& caller) {
  // Answers are written by other threads under the lines' lock; a tied input stream would flush the output
  // from this thread, outside that lock, on every read.
  in.tie(nullptr);
  AnswerLines lines(out);
  std::string text;
  while (!lines.output_failed() && std::getline(in, text)) {
    // The call's arguments are read where they stand in the line, which the call holds until it is done.
    auto line = std::make_shared<const std::string>(std::move(text));
    auto call = read_call_line(*line);
    if (!call) {
      lines.write(harness_error_line(call.error()));
      continue;
    }
    lines.call_started();
    pipeline.invoke_handler({std::move(call->command), HeldText(call->args, std::move(line)), caller,
                             std::make_unique<LineSink>(lines, std::move(call->id_text))});
  }
  lines.wait_until_idle();
  if (lines.output_failed())
    return std::unexpected(std::string("the answers could not be written to standard output"));
  return {};
}

std::string harness_usage() {
  std::string usage = R"(Usage: velmorant-invoke [--help]

Runs the agent's commands without a window. Each line of standard input is one call, a JSON object:
  {"id": <any JSON>, "command": "<name>", "args": {<the command's arguments>}}
Each answer is one line of standard output, in the order the calls end (a scan answers later):
  {"id":<id>,"ok":<reply>}   or   {"id":<id>,"err":<rejection>}
with the id as the call wrote it. A line that is no such call is answered
  {"id":<id, or null when it cannot be read>,"harness_error":"<why>"}
What the opener would open goes to standard error. The harness ends once standard input ends and every
call is answered; it fails (status )";
  usage += std::to_string(kExitFatal);
  usage += R"() when standard output takes no more answers.

Settings, from the environment:
  VELMORANT_API_BASE_URL  the service API the command bus talks to (default )";
  usage += kDefaultApiBaseUrl;
  usage += R"()
  VELMORANT_AGENT_ID      the agent's id towards the service (default )";
  usage += kDefaultAgentId;
  usage += R"()
  VELMORANT_TENANT_ID     the tenant's id towards the service (default )";
  usage += kDefaultTenantId;
  usage += R"()
  XDG_DATA_HOME           the folder of the command queue, )";
  usage += std::string(kAppIdentifier) + "/" + std::string(kQueueFileName);
  usage += R"( (default ~/.local/share)
  HTTP_PROXY, HTTPS_PROXY, ALL_PROXY, NO_PROXY (either case)  the proxies of scans and the service API
)";
  return usage;
}

}  // namespace velmorant
