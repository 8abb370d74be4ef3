/*
 * Answers a health check with "ok", the version given and the current Unix milliseconds.
 */
#include "shell/health.hpp"

#include "support/clock.hpp"

namespace velmorant {

HealthReply health_reply(std::string_view version) {
  return {"ok", std::string(version), unix_millis_now()};
}

}  // namespace velmorant
