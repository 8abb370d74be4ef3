/*
 * Checks the JSON form of a metadata snapshot from both directions. The writer must turn
 * sample_snapshot() into exactly the bytes of kSampleText, and the reader must rebuild an equal
 * snapshot from those bytes, so that write, read and write again gives the same text. The reader
 * is also fed other spellings of the same value: reordered and unknown keys, positional arrays and
 * single-key kind maps. It is fed boundary times and a table of broken shapes as well, and each
 * broken shape must fail with one fixed message. The kind helpers are checked for their hyphenated
 * wire names and their ordering.
 */
#include "integrations/metadata/metadata_snapshot.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"

namespace velmorant {
namespace {

// Builds the snapshot that kSampleText must match byte for byte. It has one catalog object with
// two fields, a key and a reference, and one constant object left with no fields, keys or
// references, so the writer's empty arrays are covered too.
MetadataSnapshot sample_snapshot() {
  MetadataSnapshot snapshot;
  snapshot.snapshot_id = "metadata-0123456789abcdef";
  // Source members are positional in the order the text writes them: endpoint, serviceDocumentUrl,
  // metadataUrl, authRef, correlationId. The nullopt authRef is written as null.
  snapshot.source = {"https://host/odata/", "https://host/odata/", "https://host/odata/$metadata",
                     std::nullopt, "corr-1"};
  snapshot.collected_at_unix_ms = 1700000000123;
  // The writer copies schemaHash unchanged, so any 64-character text must come back out exactly as
  // set.
  snapshot.schema_hash = std::string(64, 'a');
  MetadataObject object;
  object.name = "Items";
  object.resource_name = "Catalog_Items";
  object.object_kind = ObjectKind::catalog;
  // Each field is positional as name, typeName, nullable, isKey, isReference, matching the key
  // order in kSampleText.
  object.fields = {{"Ref_Key", "Edm.Guid", false, true, true}, {"Title", "Edm.String", true, false, false}};
  object.keys = {"Ref_Key"};
  object.references = {{"Owner", "StandardODATA.Catalog_Owners"}};
  MetadataObject empty;
  empty.name = "Rate";
  empty.resource_name = "Constant_Rate";
  empty.object_kind = ObjectKind::constant;
  snapshot.objects = {object, empty};
  snapshot.warnings = {"w1"};
  return snapshot;
}

// These are the exact bytes write_metadata_snapshot must give for sample_snapshot(): compact,
// every key in declared order, null for an absent optional text and [] for an empty list. The
// adjacent raw-string pieces join into one literal.
constexpr std::string_view kSampleText =
    R"({"snapshotId":"metadata-0123456789abcdef","source":{"endpoint":"https://host/odata/",)"
    R"("serviceDocumentUrl":"https://host/odata/","metadataUrl":"https://host/odata/$metadata","authRef":null,)"
    R"("correlationId":"corr-1"},"collectedAtUnixMs":1700000000123,"schemaHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
    R"("objects":[{"name":"Items","resourceName":"Catalog_Items","objectKind":"catalog","fields":[)"
    R"({"name":"Ref_Key","typeName":"Edm.Guid","nullable":false,"isKey":true,"isReference":true},)"
    R"({"name":"Title","typeName":"Edm.String","nullable":true,"isKey":false,"isReference":false}],)"
    R"("keys":["Ref_Key"],"references":[{"name":"Owner","targetType":"StandardODATA.Catalog_Owners"}]},)"
    R"({"name":"Rate","resourceName":"Constant_Rate","objectKind":"constant","fields":[],"keys":[],"references":[]}],)"
    R"("warnings":["w1"]})";

// Records a failed expectation with the text when parsing fails, rather than aborting the test. It
// then returns a default JsonValue, so the reader still runs and reports its own error.
JsonValue parse(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : JsonValue{};
}

TEST(MetadataSnapshotRecords, WritesEveryKeyInDeclaredOrderWithNullsAndEmptyArrays) {
  EXPECT_EQ(write_metadata_snapshot(sample_snapshot()), kSampleText);
}

// The objects writer must produce the very slice that sits between "objects": and ,"warnings" in
// the whole snapshot, so the two writers cannot format objects differently.
TEST(MetadataSnapshotRecords, ObjectListTextIsTheSameBytesAsInsideTheSnapshot) {
  std::string objects = write_metadata_objects(sample_snapshot().objects);
  EXPECT_NE(std::string_view(kSampleText).find("\"objects\":" + objects + ",\"warnings\""),
            std::string_view::npos);
}

// Besides the text round trip, the read value must compare equal to the snapshot it was written
// from.
TEST(MetadataSnapshotRecords, ReadsBackWhatItWroteAndWritesTheSameText) {
  auto read = read_metadata_snapshot(parse(kSampleText));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, sample_snapshot());
  EXPECT_EQ(write_metadata_snapshot(*read), kSampleText);
}

// The content is that of kSampleText, but keys come in reverse order and unknown keys (extra,
// junk, zzz, more) sit at every level. The Rate object and the source are positional arrays, and
// the kind is the single-key map {"constant":null}. Writing the result must still give
// kSampleText, so the reader treats all these spellings as one value.
TEST(MetadataSnapshotRecords, UndeclaredKeysAreIgnoredAtEveryLevelAndKeysMayComeInAnyOrder) {
  constexpr std::string_view text =
      R"({"extra":[1,{"x":null}],"warnings":["w1"],"objects":[{"fields":[{"isReference":true,"isKey":true,)"
      R"("nullable":false,"typeName":"Edm.Guid","name":"Ref_Key","junk":1},{"name":"Title","typeName":"Edm.String",)"
      R"("nullable":true,"isKey":false,"isReference":false}],"zzz":"q","keys":["Ref_Key"],)"
      R"("references":[{"targetType":"StandardODATA.Catalog_Owners","name":"Owner","more":{}}],)"
      R"("objectKind":"catalog","resourceName":"Catalog_Items","name":"Items"},)"
      R"(["Rate","Constant_Rate",{"constant":null},[],[],[]]],)"
      R"("schemaHash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","collectedAtUnixMs":1700000000123,)"
      R"("source":["https://host/odata/","https://host/odata/","https://host/odata/$metadata",null,"corr-1"],)"
      R"("snapshotId":"metadata-0123456789abcdef"})";
  auto read = read_metadata_snapshot(parse(text));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(write_metadata_snapshot(*read), kSampleText);
}

// An optional text may be absent, null or a text. A text is kept exactly, even when it is empty or
// has spaces around it, so only absent and null become nullopt. In the array form the fourth and
// fifth elements carry authRef and correlationId.
TEST(MetadataSnapshotRecords, SourceOptionalTextsAbsentNullOrEmpty) {
  struct Case {
    std::string_view what;
    std::string_view source;
    std::optional<std::string> auth_ref;
  };
  const std::vector<Case> cases = {
      {"absent", R"({"endpoint":"e","serviceDocumentUrl":"e","metadataUrl":"m"})", std::nullopt},
      {"null", R"({"endpoint":"e","serviceDocumentUrl":"e","metadataUrl":"m","authRef":null})", std::nullopt},
      {"empty text", R"({"endpoint":"e","serviceDocumentUrl":"e","metadataUrl":"m","authRef":""})", ""},
      {"untrimmed text", R"({"endpoint":"e","serviceDocumentUrl":"e","metadataUrl":"m","authRef":" r "})",
       " r "},
      {"array with nulls", R"(["e","e","m",null,null])", std::nullopt},
  };
  for (const Case& c : cases) {
    // read_json<MetadataSource> reads the source on its own. correlation_id is absent or null in
    // every case, so it is always nullopt.
    auto source = read_json<MetadataSource>(parse(c.source));
    ASSERT_TRUE(source.has_value()) << c.what << ": " << source.error();
    EXPECT_EQ(source->auth_ref, c.auth_ref) << c.what;
    EXPECT_EQ(source->correlation_id, std::nullopt) << c.what;
  }
}

// Each row replaces one member of the sample snapshot text and names the message it must give.
TEST(MetadataSnapshotRecords, RefusesWrongShapesWithTheReaderMessages) {
  // from is looked up in kSampleText and its first occurrence is replaced by to. message is the
  // reader's exact error text.
  struct Case {
    std::string_view what;
    std::string_view from;
    std::string_view to;
    std::string_view message;
  };
  // The time accepts only integers kept exact. 1e3 reaches the reader as floating point 1000.0 and
  // is refused although it is whole. 18446744073709551616, one past the u64 maximum, also arrives
  // as floating point. A kind may be a lower-case wire name or a map of exactly one key whose
  // value is null.
  const std::vector<Case> cases = {
      {"source of four elements", R"("collectedAtUnixMs")",
       R"("source":["a","b","c",null],"collectedAtUnixMs")",
       "invalid length 4, expected struct MetadataSource with 5 elements"},
      {"source of six elements", R"("collectedAtUnixMs")",
       R"("source":["a","b","c",null,null,null],"collectedAtUnixMs")",
       "invalid length 6, expected fewer elements in array"},
      {"source as a string", R"("collectedAtUnixMs")", R"("source":"x","collectedAtUnixMs")",
       "invalid type: string \"x\", expected struct MetadataSource"},
      {"time one above u64", "1700000000123", "18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u128"},
      {"time with a fraction", "1700000000123", "1.5", "invalid type: floating point `1.5`, expected u128"},
      {"time with an exponent", "1700000000123", "1e3",
       "invalid type: floating point `1000.0`, expected u128"},
      {"time negative", "1700000000123", "-1", "invalid value: integer `-1`, expected u128"},
      {"time as a string", "1700000000123", "\"1700000000123\"",
       "invalid type: string \"1700000000123\", expected u128"},
      {"kind in capitals", R"("catalog")", R"("Catalog")",
       "unknown variant `Catalog`, expected one of `catalog`, `document`, `information-register`, "
       "`accumulation-register`, `accounting-register`, `constant`, `task`, `business-process`, `unknown`"},
      {"kind map with a number", R"("catalog")", R"({"catalog":1})",
       "invalid type: integer `1`, expected unit"},
      {"kind empty map", R"("catalog")", "{}", "invalid value: map, expected map with a single key"},
      {"kind map of two", R"("catalog")", R"({"catalog":null,"task":null})",
       "invalid value: map, expected map with a single key"},
      {"kind a number", R"("catalog")", "3", "invalid type: integer `3`, expected string or map"},
      {"warnings null", R"(["w1"])", "null", "invalid type: null, expected a sequence"},
      {"warnings missing", R"(,"warnings":["w1"])", "", "missing field `warnings`"},
      {"nullable as a string", R"("nullable":false)", R"("nullable":"false")",
       "invalid type: string \"false\", expected a boolean"},
      {"field array too short",
       R"({"name":"Title","typeName":"Edm.String","nullable":true,"isKey":false,"isReference":false})",
       R"(["Title","Edm.String"])", "invalid length 2, expected struct MetadataField with 5 elements"},
      {"reference as a number", R"({"name":"Owner","targetType":"StandardODATA.Catalog_Owners"})", "7",
       "invalid type: integer `7`, expected struct MetadataReference"},
      {"object array too short",
       R"({"name":"Rate","resourceName":"Constant_Rate","objectKind":"constant","fields":[],"keys":[],"references":[]})",
       R"(["Rate"])", "invalid length 1, expected struct MetadataObject with 6 elements"},
      {"endpoint null", R"("endpoint":"https://host/odata/")", R"("endpoint":null)",
       "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    std::string text(kSampleText);
    // find takes the first occurrence. For example, "nullable":false hits the Ref_Key field and
    // "catalog" hits the objectKind of Items, not Catalog_Items.
    std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.what;
    // A case that brings its own source must put it where the old source stood, or the text would
    // hold two source keys.
    if (c.to.starts_with(R"("source")")) {
      // The replacement brings its own source; drop the sample's.
      std::size_t begin = text.find(R"("source":)");
      // Erases from "source": up to but not including "collectedAtUnixMs". This removes the old
      // source and its trailing comma, and the replacement text supplies its own comma.
      text.erase(begin, text.find(R"("collectedAtUnixMs")") - begin);
      // The erase moved everything after it, so the position of from must be found again.
      at = text.find(c.from);
    }
    text.replace(at, c.from.size(), c.to);
    auto read = read_metadata_snapshot(parse(text));
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error(), c.message) << c.what;
  }
}

// In the array form a snapshot is six members in declared order. 18446744073709551615, the u64
// maximum, still reads as an exact integer. An array of five members or a bare boolean is refused
// with the messages below.
TEST(MetadataSnapshotRecords, WholeSnapshotArrayAndBoundaryValues) {
  auto read =
      read_metadata_snapshot(parse(R"(["id",["e","e","m",null,null],18446744073709551615,"h",[],[]])"));
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->collected_at_unix_ms, u128{18446744073709551615ULL});
  EXPECT_TRUE(read->objects.empty());

  auto short_array = read_metadata_snapshot(parse(R"(["id",["e","e","m",null,null],0,"h",[]])"));
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error(), "invalid length 5, expected struct MetadataSnapshot with 6 elements");

  auto not_a_record = read_metadata_snapshot(parse("true"));
  ASSERT_FALSE(not_a_record.has_value());
  EXPECT_EQ(not_a_record.error(), "invalid type: boolean `true`, expected struct MetadataSnapshot");

  // A default-constructed snapshot writes its time as 0, not as null or an empty value.
  MetadataSnapshot zero;
  EXPECT_NE(write_metadata_snapshot(zero).find(R"("collectedAtUnixMs":0,)"), std::string::npos);
  MetadataSnapshot widest;
  // ~u128{0} sets all 128 bits, so this is 2^128 − 1. It must be written as its full 39 decimal
  // digits, with no rounding to floating point.
  widest.collected_at_unix_ms = ~u128{0};
  EXPECT_NE(
      write_metadata_snapshot(widest).find(R"("collectedAtUnixMs":340282366920938463463374607431768211455,)"),
      std::string::npos);
}

// Wire names use hyphens, and the underscore spelling is not a wire name. compare_object_kinds
// returns a negative or positive number by kind order: catalog before document, and unknown after
// business_process, as in the list of the unknown-variant message.
TEST(MetadataSnapshotRecords, ObjectKindWireNamesAndOrder) {
  EXPECT_EQ(object_kind_from_wire_name("information-register"), ObjectKind::information_register);
  EXPECT_EQ(object_kind_from_wire_name("information_register"), std::nullopt);
  EXPECT_EQ(wire_name(ObjectKind::business_process), "business-process");
  EXPECT_TRUE(compare_object_kinds(ObjectKind::catalog, ObjectKind::document) < 0);
  EXPECT_TRUE(compare_object_kinds(ObjectKind::unknown, ObjectKind::business_process) > 0);
}

}  // namespace
}  // namespace velmorant
