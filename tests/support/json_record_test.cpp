/*
 * Tests read_json and to_json_text over records and enums described by RecordDescription and
 * EnumDescription specialisations. A record lists its fields in order, each marked required,
 * optional or defaulted, and an enum lists its wire names by enumerator position. Reading accepts
 * a record either as an object keyed by field name or as an array in field order, and each failure
 * must produce an exact message. Writing gives an object in declared field order.
 */
#include "support/json_record.hpp"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

enum class Colour { red, light_green, blue };

struct Inner {
  std::string name;
  std::uint8_t count = 0;
};

// Declared order differs from byte order on purpose: `value` < `tags` < `note` would not hold.
struct Sample {
  std::string id;
  // Marked optional, so this field may be absent or null, either of which leaves it empty.
  std::optional<std::string> note;
  // Marked defaulted, so the key may be absent, but an explicit null is refused with a sequence
  // message.
  std::vector<std::string> tags;
  Colour colour{};
  Inner inner;
  // A JsonValue field is still required: a missing key fails, while null is accepted as a value.
  JsonValue value;
};

struct Lenient {
  std::string id;
  // Read only from integers that are not negative: the lenient test feeds it the u64 maximum,
  // which reads, and a float and a negative, which are refused.
  u128 at = 0;
};

}  // namespace

template <>
struct EnumDescription<Colour> {
  // The position in this array matches the enumerator's position, so light_green reads and writes
  // as light-green.
  static constexpr std::array<std::string_view, 3> wire_names{"red", "light-green", "blue"};
};
template <>
struct RecordDescription<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::tuple{required("name", &Inner::name), required("count", &Inner::count)};
};
template <>
struct RecordDescription<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields =
      std::tuple{required("id", &Sample::id),       optional("note", &Sample::note),
                 defaulted("tags", &Sample::tags),  required("colour", &Sample::colour),
                 required("inner", &Sample::inner), required("value", &Sample::value)};
};
template <>
struct RecordDescription<Lenient> {
  static constexpr std::string_view name = "Lenient";
  // Keys not listed in fields are skipped whatever they hold, instead of failing with an
  // unknown-field message.
  static constexpr bool ignore_unknown_keys = true;
  static constexpr auto fields = std::tuple{required("id", &Lenient::id), required("at", &Lenient::at)};
};

namespace {

struct ReadCase {
  const char* shows;
  std::string json;
  std::string message;  // empty: reads
};

TEST(RecordReader, EveryMessageForm) {
  const std::string inner = R"("inner":{"name":"n","count":1})";
  // Object keys are met in byte order, so a fault in a present key is reported before any missing
  // field. In {"id":5,"colour":"pink"}, colour comes first and its fault wins. When an array ends
  // early, the reported length is the index of the first unreached position that is not defaulted.
  // ["a",null] stops at defaulted index 2 and reports 3, while ["a"] stops at optional index 1 and
  // reports 1.
  const std::vector<ReadCase> cases = {
      {"object form reads", R"({"id":"a","colour":"red",)" + inner + R"(,"value":null})", ""},
      {"array form reads, defaulted and optional positions", R"(["a",null,["t"],"blue",["n",2],{"x":1}])",
       ""},
      {"not an object or array", R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {"number instead of record", "5", "invalid type: integer `5`, expected struct Sample"},
      {"unknown key, three or more names", R"({"zzz":1})",
       "unknown field `zzz`, expected one of `id`, `note`, `tags`, `colour`, `inner`, `value`"},
      {"unknown key of a two-field record", R"({"id":"a","colour":"red","inner":{"x":1}})",
       "unknown field `x`, expected `name` or `count`"},
      {"first missing required key in declared order", R"({"value":1})", "missing field `id`"},
      {"JSON-value field is still required", R"({"id":"a","colour":"red",)" + inner + "}",
       "missing field `value`"},
      {"keys are met in byte order: colour before id", R"({"id":5,"colour":"pink"})",
       "unknown variant `pink`, expected one of `red`, `light-green`, `blue`"},
      {"text from a number", R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {"optional null gives none", R"({"id":"a","note":null,"colour":"red",)" + inner + R"(,"value":1})", ""},
      {"defaulted refuses null", R"({"tags":null})", "invalid type: null, expected a sequence"},
      {"list elements keep their kind rules", R"({"tags":["a",true]})",
       "invalid type: boolean `true`, expected a string"},
      {"u8 over range", R"({"inner":{"count":256}})", "invalid value: integer `256`, expected u8"},
      {"u8 negative", R"({"inner":{"count":-1}})", "invalid value: integer `-1`, expected u8"},
      {"u8 from a whole float", R"({"inner":{"count":1.0}})",
       "invalid type: floating point `1.0`, expected u8"},
      {"u8 from null", R"({"inner":{"count":null}})", "invalid type: null, expected u8"},
      {"u8 from a string", R"({"inner":{"count":"1"}})", "invalid type: string \"1\", expected u8"},
      {"enum as a single-key object", R"({"id":"a","colour":{"blue":null},)" + inner + R"(,"value":1})", ""},
      {"enum object with a value", R"({"colour":{"blue":1}})", "invalid type: integer `1`, expected unit"},
      {"enum object without keys", R"({"colour":{}})", "invalid value: map, expected map with a single key"},
      {"enum object with two keys", R"({"colour":{"red":null,"blue":null}})",
       "invalid value: map, expected map with a single key"},
      {"enum object with an unknown key", R"({"colour":{"Red":null}})",
       "unknown variant `Red`, expected one of `red`, `light-green`, `blue`"},
      {"enum from a number", R"({"colour":5})", "invalid type: integer `5`, expected string or map"},
      {"a short array skips the defaulted position it does not reach", R"(["a",null])",
       "invalid length 3, expected struct Sample with 6 elements"},
      {"array too short past a defaulted field", R"(["a",null,["t"]])",
       "invalid length 3, expected struct Sample with 6 elements"},
      {"short array counts the first unreached required position", R"(["a"])",
       "invalid length 1, expected struct Sample with 6 elements"},
      {"long array", R"(["a",null,[],"red",["n",1],1,2])",
       "invalid length 7, expected fewer elements in array"},
      {"element faults come before length faults", R"([1,null,[],"red",["n",1],1,2])",
       "invalid type: integer `1`, expected a string"},
      {"nested record in array form too short", R"(["a",null,[],"red",["n"],1])",
       "invalid length 1, expected struct Inner with 2 elements"},
      {"found string escapes", R"({"id":"a","colour":"red","inner":{"name":"n","count":"q\"\\\n\t\u0001"}})",
       "invalid type: string \"q\\\"\\\\\\n\\t\\u{1}\", expected u8"},
      {"found float is plain", R"({"inner":{"count":1e-7}})",
       "invalid type: floating point `0.0000001`, expected u8"},
      {"found sequence and map", R"({"id":[]})", "invalid type: sequence, expected a string"},
      {"found boolean", R"({"id":false})", "invalid type: boolean `false`, expected a string"},
  };
  // Every case text must be valid JSON, so only read_json<Sample> is under test. An empty message
  // means the read must succeed.
  for (const auto& c : cases) {
    auto json = parse_json(c.json);
    ASSERT_TRUE(json) << c.shows;
    auto read = read_json<Sample>(*json);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << c.shows << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read) << c.shows;
      EXPECT_EQ(read.error(), c.message) << c.shows;
    }
  }
}

TEST(RecordReader, ValuesLandInTheirFields) {
  // The array form fills fields by position, and the enum may come as a single-key object with a
  // null value.
  auto read =
      read_json<Sample>(*parse_json(R"(["a",null,["t","u"],{"light-green":null},["n",7],[1,-1,1.0]])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->id, "a");
  EXPECT_FALSE(read->note);
  EXPECT_EQ(read->tags, (std::vector<std::string>{"t", "u"}));
  EXPECT_EQ(read->colour, Colour::light_green);
  EXPECT_EQ(read->inner.count, 7);
  // The JsonValue field keeps its number kinds, so 1.0 is still a float when written back.
  EXPECT_EQ(to_compact_text(read->value), "[1,-1,1.0]");
}

TEST(RecordReader, LenientRecordsIgnoreUndeclaredKeysAndU128TakesOnlyU64) {
  // The undeclared key zz holds nested containers and is passed over whole, and the keys are out
  // of declared order.
  auto read = read_json<Lenient>(*parse_json(R"({"zz":{"deep":[1]},"at":18446744073709551615,"id":"x"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at, static_cast<u128>(18446744073709551615ULL));
  // 1e3 parses as a float, so it is refused by type although its value is whole. The message
  // writes it plainly as 1000.0.
  EXPECT_EQ(read_json<Lenient>(*parse_json(R"({"id":"x","at":1e3})")).error(),
            "invalid type: floating point `1000.0`, expected u128");
  EXPECT_EQ(read_json<Lenient>(*parse_json(R"({"id":"x","at":-5})")).error(),
            "invalid value: integer `-5`, expected u128");
}

TEST(RecordWriter, DeclaredOrderNullForAbsentAndJsonValueKinds) {
  // The empty note is written as null and the fields follow declared order. The JsonValue's own
  // object is written with its keys in byte order, and -2 and 1.0 keep their kinds.
  Sample sample{"a", std::nullopt, {"t"}, Colour::light_green, {"n", 3}, *parse_json(R"({"b":1.0,"a":-2})")};
  EXPECT_EQ(to_json_text(sample),
            R"({"id":"a","note":null,"tags":["t"],"colour":"light-green","inner":{"name":"n","count":3},)"
            R"("value":{"a":-2,"b":1.0}})");
}

}  // namespace
}  // namespace velmorant
