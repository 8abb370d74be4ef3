/*
 * Wraps a plain callback as an AnswerSink for tests, and names the application's own page as a
 * caller.
 */
#include "testing/answer_sinks.hpp"

namespace velmorant::testing {
namespace {

class CallbackSink final : public AnswerSink {
 public:
  explicit CallbackSink(std::function<void(bool, std::string)> respond) : respond_(std::move(respond)) {}
  // Each answer goes straight to the callback on the calling thread, with the text moved in.
  void send(bool resolved, std::string json) override { respond_(resolved, std::move(json)); }

 private:
  std::function<void(bool, std::string)> respond_;
};

}  // namespace

std::unique_ptr<AnswerSink> answer_to(std::function<void(bool resolved, std::string json)> respond) {
  return std::make_unique<CallbackSink>(std::move(respond));
}

PageCaller application_page() {
  return {"main", "http://127.0.0.1:1420/index.html", true};
}

}  // namespace velmorant::testing
