#pragma once

#include <memory>
#include <string>

namespace velmorant {

// The document a call comes from: the window's label, the committed address of the document that made
// the call, and whether the window still shows that document.
struct PageCaller {
  std::string window_label;
  std::string page_url;
  bool from_current_page = true;
};

// Where one call's answer goes: the window's page, or a line of the harness. `send` is called exactly once,
// from any thread, with the JSON text the page receives (always valid UTF-8).
class AnswerSink {
 public:
  virtual ~AnswerSink() = default;
  virtual void send(bool resolved, std::string json) = 0;
};

// One call as a caller hands it to the shell's call pipeline: the name's and the arguments' bytes as they
// were sent (the arguments as JSON text of any shape, or none that can be read), who sent them, and where
// the answer goes.
struct PageCall {
  std::string name;
  std::string args_text;
  PageCaller caller;
  std::unique_ptr<AnswerSink> sink;
};

}  // namespace velmorant
