#include "integrations/write_package/write_package_planner.hpp"

#include <gtest/gtest.h>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

using testing::valid_request_json;

// Every node of a valid request, replaced in turn by values of other shapes: each request is either
// refused by the reader or answered with a plan or one error, and nothing throws.
TEST(WritePackagePlanner, AnyRequestGivesAPlanOrOneError) {
  const JsonValue request = valid_request_json("local-json-export");
  const std::vector<JsonValue> replacements = {
      nullptr, 0u, -1, 0.5, "", " ", "a;b", JsonValue::array(), JsonValue::object(), JsonValue::array({"x"})};
  const JsonValue flat = request.flatten();
  std::vector<std::string> pointers;
  for (auto it = flat.begin(); it != flat.end(); ++it) {
    // Each leaf and each of its containers.
    for (std::string pointer = it.key(); !pointer.empty(); pointer = pointer.substr(0, pointer.rfind('/'))) {
      pointers.push_back(pointer);
    }
  }
  std::size_t planned = 0, refused = 0, unreadable = 0;
  for (const std::string& pointer : pointers) {
    for (const JsonValue& replacement : replacements) {
      JsonValue changed = request;
      changed[JsonValue::json_pointer(pointer)] = replacement;
      auto read = deserialize_write_package_request(changed);
      if (!read) {
        EXPECT_FALSE(read.error().empty()) << pointer;
        ++unreadable;
        continue;
      }
      auto plan = plan_write_package(std::move(*read));
      if (plan) {
        ++planned;
        continue;
      }
      EXPECT_TRUE(serialize_write_package_plan_error(plan.error()).is_object()) << pointer;
      ++refused;
    }
  }
  EXPECT_GT(planned, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(unreadable, 0u);
}

}  // namespace
}  // namespace velmorant
