#include "shell/harness.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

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
  void call_started() {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  // The line goes out in its pieces: a scan's reply runs to many megabytes and is not copied into a
  // line of its own.
  void call_answered(const std::string& id_text, const CallAnswer& answer) {
    std::lock_guard lock(mutex_);
    out_ << "{\"id\":" << id_text << (answer.resolved ? ",\"ok\":" : ",\"err\":") << answer.json << "}\n"
         << std::flush;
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

std::string harness_error_line(std::string_view message) {
  std::string line = "{\"id\":null,\"harness_error\":";
  append_json_string(line, message);
  line += '}';
  return line;
}

}  // namespace

void run_harness(std::istream& in, std::ostream& out, Dispatcher& dispatcher) {
  // Answers are written by other threads under the lines' lock; a tied input stream would flush the output
  // from this thread, outside that lock, on every read.
  in.tie(nullptr);
  AnswerLines lines(out);
  std::string line;
  while (std::getline(in, line)) {
    auto request = parse_json(line);
    if (!request) {
      lines.write(harness_error_line("not JSON: " + request.error()));
      continue;
    }
    if (!request->is_object()) {
      lines.write(harness_error_line("a call must be a JSON object"));
      continue;
    }
    auto command = request->find("command");
    auto args = request->find("args");
    if (command == request->end() || !command->is_string()) {
      lines.write(harness_error_line("a call needs \"command\" as a string"));
      continue;
    }
    if (args == request->end() || !args->is_object()) {
      lines.write(harness_error_line("a call needs \"args\" as an object"));
      continue;
    }
    auto id = request->find("id");
    std::string id_text = id == request->end() ? "null" : to_compact_text(*id);
    std::string name = command->get<std::string>();

    lines.call_started();
    CommandCall call{name, *args,
                     [&lines, id_text](CallAnswer answer) { lines.call_answered(id_text, answer); }};
    if (!dispatcher.invoke_handler(std::move(call))) {
      lines.call_answered(id_text, command_not_found(name));
    }
  }
  lines.wait_until_idle();
}

}  // namespace velmorant
