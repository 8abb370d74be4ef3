// Any bytes as the request of plan_write_package: a reading failure, a plan or one error. A plan's id must
// be the digest of exactly the artifact bytes that its reply carries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "integrations/write_package/write_artifacts.hpp"
#include "integrations/write_package/write_package_planner.hpp"
#include "support/json_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = velmorant::parse_json(text);
  if (!value) return 0;
  auto request = velmorant::deserialize_write_package_request(*value);
  if (!request) {
    if (request.error().empty()) std::abort();
    return 0;
  }
  auto plan = velmorant::plan_write_package(std::move(*request));
  if (!plan) {
    if (!velmorant::serialize_write_package_plan_error(plan.error()).is_object()) std::abort();
    return 0;
  }
  std::string artifact = velmorant::serialize_write_package_artifact(plan->artifact);
  if (plan->plan_id != velmorant::write_plan_id(velmorant::hash_artifact(plan->artifact))) std::abort();
  std::string reply = velmorant::serialize_write_plan(*plan);
  if (!reply.ends_with(",\"artifact\":" + artifact + "}")) std::abort();
  if (!velmorant::parse_json(reply)) std::abort();
  return 0;
}
