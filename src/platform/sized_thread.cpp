/*
 * Runs a body on a pthread with a chosen stack size and waits for it to end. A ThreadJob carries
 * the outcome back to the caller, and any exception counts as an abnormal end.
 */
#include "platform/sized_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace velmorant {
namespace {

struct ThreadJob {
  std::function<void()> body;
  bool ended_normally = false;
};

void* run_thread_job(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  try {
    job->body();
    job->ended_normally = true;
  } catch (...) {
    job->ended_normally = false;
  }
  return nullptr;
}

}  // namespace

std::expected<void, SizedThreadError> run_on_sized_thread(std::size_t stack_bytes,
                                                          std::function<void()> body) {
  // The job lives on this stack, and the join below keeps it alive for as long as the thread uses
  // it.
  ThreadJob job{std::move(body)};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int status = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (status == 0) status = pthread_create(&thread, &attributes, run_thread_job, &job);
  pthread_attr_destroy(&attributes);
  // A stack size that pthread_attr_setstacksize rejects fails as not_created, just like a failed
  // create.
  if (status != 0)
    return std::unexpected(SizedThreadError{SizedThreadFailure::not_created, std::strerror(status)});
  pthread_join(thread, nullptr);
  if (!job.ended_normally) return std::unexpected(SizedThreadError{SizedThreadFailure::ended_abnormally, {}});
  return {};
}

}  // namespace velmorant
