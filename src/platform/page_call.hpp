#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velmorant {

// The document a call comes from: the window's label, the committed address of the document that made
// the call, and whether the window still shows that document and vouches for it (a page of the front end's
// address that another account's program may have served is not vouched for).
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

// Bytes and whatever keeps them alive: the message they arrived in, or the harness's input line. A page's
// arguments run to many megabytes and are read where they arrived, not copied out first.
class HeldText {
 public:
  HeldText() = default;
  HeldText(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    owner_ = std::move(owned);
  }
  HeldText(const char* text) : HeldText(std::string(text)) {}
  HeldText(std::string_view view, std::shared_ptr<const void> owner)
      : view_(view), owner_(std::move(owner)) {}

  std::string_view view() const { return view_; }

 private:
  std::string_view view_;
  std::shared_ptr<const void> owner_;
};

// One call as a caller hands it to the shell's call pipeline: the name's and the arguments' bytes as they
// were sent (the arguments as JSON text of any shape, or none that can be read), who sent them, and where
// the answer goes.
struct PageCall {
  std::string name;
  HeldText args_text;
  PageCaller caller;
  std::unique_ptr<AnswerSink> sink;
};

}  // namespace velmorant
