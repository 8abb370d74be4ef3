/*
 * Checks is_secret_like_text on single strings and is_secret_like_value on JSON trees, including
 * the depth limit of the tree walk. The last test builds a tree 200000 levels deep to show that
 * the walk refuses it without running out of stack. It also shows that the same value passes the
 * request reader but the plan is then refused with secret_material_rejected.
 */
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
  // Bare password, token and authorization pass, but ApiKey, API_KEY and access-token forms are
  // refused even bare. The key=value and header forms are refused, as is a ; anywhere, or both @
  // and :// in one text, while a plain URL or mail address passes. ASCII case never changes the
  // result.
  const std::vector<Case> cases = {
      {.text = "", .secret = false},
      {.text = "Document_SalesInvoice", .secret = false},
      {.text = "a;b", .secret = true},
      {.text = "https://host.example/odata", .secret = false},
      {.text = "accountant@example.org", .secret = false},
      {.text = "https://user@host.example", .secret = true},
      {.text = "user@host, see ://", .secret = true},
      {.text = "token bearer", .secret = false},
      {.text = "BEARER abc", .secret = true},
      {.text = "Authorization: x", .secret = true},
      {.text = "authorization", .secret = false},
      {.text = "API_KEY", .secret = true},
      {.text = "ApiKey", .secret = true},
      {.text = "Secret=1", .secret = true},
      {.text = "Usr=a", .secret = true},
      {.text = "User=a", .secret = true},
      {.text = "Pwd=a", .secret = true},
      {.text = "PassWord=a", .secret = true},
      {.text = "password", .secret = false},
      {.text = "TOKEN=a", .secret = true},
      {.text = "token", .secret = false},
      {.text = "my_Access_Token", .secret = true},
      {.text = "ConnectionString=x", .secret = true},
      // Only ASCII letters are folded.
      {.text = "\xD0\xA2\xD0\x9E\xD0\x9A\xD0\x95\xD0\x9D=", .secret = false},
  };
  // On a failure the quoted text is printed, so an empty case still shows.
  for (const auto& c : cases) EXPECT_EQ(is_secret_like_text(c.text), c.secret) << '"' << c.text << '"';
}

// Wraps innermost in levels one-element arrays. With levels 0 innermost comes back unchanged, and
// with levels 3 it ends up at depth 3.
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
  // The root sits at depth 0, so nested_arrays(n, x) puts x at depth n. A node reaching depth 64
  // is refused whether it is a number or an empty container: 63 arrays around 1 pass, but 64 do
  // not.
  const std::vector<Case> cases = {
      {.shows = "numbers, booleans and null are never looked at",
       .value = *parse_json(R"([1,-2,3.5,true,false,null,{"n":1e300}])"),
       .secret = false},
      {.shows = "a string deep inside", .value = *parse_json(R"([{"a":[{"b":"x;y"}]}])"), .secret = true},
      {.shows = "an object key", .value = *parse_json(R"({"outer":{"access_token":1}})"), .secret = true},
      {.shows = "an object key of a clean object",
       .value = *parse_json(R"({"outer":{"Access":1}})"),
       .secret = false},
      {.shows = "63 arrays around a number", .value = nested_arrays(63, 1u), .secret = false},
      {.shows = "64 arrays around a number", .value = nested_arrays(64, 1u), .secret = true},
      {.shows = "64 arrays, the innermost empty",
       .value = nested_arrays(63, JsonValue::array()),
       .secret = false},
      {.shows = "65 arrays, the innermost empty",
       .value = nested_arrays(64, JsonValue::array()),
       .secret = true},
      {.shows = "an object 64 levels down", .value = nested_arrays(64, JsonValue::object()), .secret = true},
  };
  // Every walk starts at depth 0, the depth of the root.
  for (const auto& c : cases) EXPECT_EQ(is_secret_like_value(c.value, 0), c.secret) << c.shows;
}

TEST(WriteSecretScreen, VeryDeepValuesAreRefusedWithoutExhaustingTheStack) {
  // This is far past the limit, so the walk must stop at depth 64 instead of descending all the
  // way.
  JsonValue deep = nested_arrays(200000, 1u);
  EXPECT_TRUE(is_secret_like_value(deep, 0));

  // The same value through the reader and the planner.
  JsonValue request = testing::valid_request_json();
  request["document"]["fields"][0]["value"] = std::move(deep);
  auto read = deserialize_write_package_request(request);
  // The reader accepts the deep value; only the planner's screen refuses it.
  ASSERT_TRUE(read.has_value()) << read.error();
  auto plan = plan_write_package(std::move(*read));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan_error_code(plan.error()), WritePlanErrorCode::secret_material_rejected);
}

}  // namespace
}  // namespace velmorant
