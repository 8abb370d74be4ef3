#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_http_server.hpp"

namespace velmorant::testing {

struct ReceivedResult {
  std::string command_id;  // the path segment as received
  std::string body;
};

// The service API on loopback: acknowledges heartbeats, hands out the poll replies queued by the test (an
// empty list once they are used up), and records every result submission. One submission can be held open
// until the test releases it.
class FakeServiceApi {
 public:
  FakeServiceApi();
  ~FakeServiceApi();

  std::string base_url() const { return server_.url(""); }
  void queue_poll_reply(std::string body);
  // The status answered to a submission, by command id (204 unless set).
  void answer_results_with(std::function<int(const std::string& command_id)> status);
  // The next submission is recorded and then held until release_held() or the server's end.
  void hold_next_submission();
  void release_held();

  // Waits, within the bound, until this many submissions have been recorded; answers whether they were.
  bool wait_for_results(std::size_t count, std::chrono::seconds bound = std::chrono::seconds(10));
  std::vector<ReceivedResult> results();
  std::vector<std::string> poll_queries();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> poll_replies_;
  std::vector<ReceivedResult> results_;
  std::vector<std::string> poll_queries_;
  std::function<int(const std::string&)> result_status_ = [](const std::string&) { return 204; };
  bool hold_next_ = false;
  bool released_ = false;
  LoopbackHttpServer server_;
};

}  // namespace velmorant::testing
