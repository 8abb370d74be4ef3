/*
 * Fakes the service's agent API on a local httplib server. Heartbeats get a fixed acknowledgement.
 * Polls get queued replies in order, and each poll's query string is kept. Submitted results are
 * recorded by command id, then answered with a status from a test-supplied function. One mutex
 * guards all recorded state, and one condition variable wakes both tests waiting for results and a
 * submission held open until release_held.
 */
#include "fake_service_api.hpp"

namespace velmorant::testing {

FakeServiceApi::FakeServiceApi() {
  auto& server = server_.server();
  server.Post("/api/agents/heartbeat", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"acknowledgedAt":"2026-12-16T00:00:00Z","pendingCommandCount":0})",
                         "application/json");
  });
  server.Get("/api/agents/commands/pending",
             [this](const httplib::Request& request, httplib::Response& response) {
               std::lock_guard lock(mutex_);
               // Keeps everything after the first '?'; with no '?', find gives npos and npos + 1
               // wraps to 0, so the whole target is kept.
               std::string query = request.target.substr(request.target.find('?') + 1);
               poll_queries_.push_back(query);
               std::string body = R"({"commands":[]})";
               if (!poll_replies_.empty()) {
                 body = poll_replies_.front();
                 poll_replies_.pop_front();
               }
               response.set_content(body, "application/json");
               changed_.notify_all();
             });
  server.Post(R"(/api/agents/commands/([^/]+)/result)",
              [this](const httplib::Request& request, httplib::Response& response) {
                std::unique_lock lock(mutex_);
                std::string id = request.matches[1];
                // Recorded before any hold, so wait_for_results counts a held submission as
                // received.
                results_.push_back({id, request.body});
                changed_.notify_all();
                if (hold_next_) {
                  hold_next_ = false;
                  // Waits for release or 20 seconds; wait_for gives up the mutex meanwhile, so
                  // other handlers and test calls proceed. released_ is never reset, so any hold
                  // after a release returns at once.
                  changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
                }
                response.status = result_status_(id);
              });
}

FakeServiceApi::~FakeServiceApi() {
  // Releasing here lets a handler still holding a submission finish before the server shuts down.
  release_held();
}

void FakeServiceApi::queue_poll_reply(std::string body) {
  std::lock_guard lock(mutex_);
  poll_replies_.push_back(std::move(body));
}

void FakeServiceApi::answer_results_with(std::function<int(const std::string&)> status) {
  std::lock_guard lock(mutex_);
  result_status_ = std::move(status);
}

void FakeServiceApi::hold_next_submission() {
  std::lock_guard lock(mutex_);
  hold_next_ = true;
}

void FakeServiceApi::release_held() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

// True once at least count results are recorded; false if bound passes first.
bool FakeServiceApi::wait_for_results(std::size_t count, std::chrono::seconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [&] { return results_.size() >= count; });
}

std::vector<ReceivedResult> FakeServiceApi::results() {
  std::lock_guard lock(mutex_);
  return results_;
}

std::vector<std::string> FakeServiceApi::poll_queries() {
  std::lock_guard lock(mutex_);
  return poll_queries_;
}

}  // namespace velmorant::testing
