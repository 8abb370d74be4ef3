#include "integrations/write_package/secret_screen.hpp"

#include <gtest/gtest.h>

#include "write_request_fixture.hpp"

namespace velmorant {
namespace {

TEST(WriteSecretScreen, Texts) {
  struct Case {
    const char* text;
    bool secret;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"Document_SalesInvoice", false},
      {"a;b", true},
      {"https://host.example/odata", false},
      {"accountant@example.org", false},
      {"https://user@host.example", true},
      {"user@host, see ://", true},
      {"token bearer", false},
      {"BEARER abc", true},
      {"Authorization: x", true},
      {"authorization", false},
      {"API_KEY", true},
      {"ApiKey", true},
      {"Secret=1", true},
      {"Usr=a", true},
      {"User=a", true},
      {"Pwd=a", true},
      {"PassWord=a", true},
      {"password", false},
      {"TOKEN=a", true},
      {"token", false},
      {"my_Access_Token", true},
      {"ConnectionString=x", true},
      // Only ASCII letters are folded.
      {"\xD0\xA2\xD0\x9E\xD0\x9A\xD0\x95\xD0\x9D=", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secret_like_text(c.text), c.secret) << '"' << c.text << '"';
}

JsonValue nested_arrays(std::size_t levels, JsonValue innermost) {
  JsonValue value = std::move(innermost);
  for (std::size_t i = 0; i < levels; ++i) {
    JsonValue outer = JsonValue::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(WriteSecretScreen, Values) {
  struct Case {
    const char* shows;
    JsonValue value;
    bool secret;
  };
  const std::vector<Case> cases = {
      {"numbers, booleans and null are never looked at",
       *parse_json(R"([1,-2,3.5,true,false,null,{"n":1e300}])"), false},
      {"a string deep inside", *parse_json(R"([{"a":[{"b":"x;y"}]}])"), true},
      {"an object key", *parse_json(R"({"outer":{"access_token":1}})"), true},
      {"an object key of a clean object", *parse_json(R"({"outer":{"Access":1}})"), false},
      {"63 arrays around a number", nested_arrays(63, 1u), false},
      {"64 arrays around a number", nested_arrays(64, 1u), true},
      {"64 arrays, the innermost empty", nested_arrays(63, JsonValue::array()), false},
      {"65 arrays, the innermost empty", nested_arrays(64, JsonValue::array()), true},
      {"an object 64 levels down", nested_arrays(64, JsonValue::object()), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secret_like_value(c.value, 0), c.secret) << c.shows;
}

TEST(WriteSecretScreen, VeryDeepValuesAreRefusedWithoutExhaustingTheStack) {
  JsonValue deep = nested_arrays(200000, 1u);
  EXPECT_TRUE(is_secret_like_value(deep, 0));

  // The same value through the reader and the planner.
  JsonValue request = testing::valid_request_json();
  request["document"]["fields"][0]["value"] = std::move(deep);
  auto read = deserialize_write_package_request(request);
  ASSERT_TRUE(read.has_value()) << read.error();
  auto plan = plan_write_package(std::move(*read));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan_error_code(plan.error()), WritePlanErrorCode::secret_material_rejected);
}

}  // namespace
}  // namespace velmorant
