/*
 * Exercises build_metadata_snapshot, which turns $metadata XML into classified objects with sorted
 * fields, keys and references. It also produces sorted warnings, a SHA-256 schema hash of the
 * objects part, and an id cut from that hash. Small hand-written documents pin single rules:
 * dropped and unreferenced types, nullability and key flags, the hash ignoring source, time, order
 * and warnings, and xml_parse taking precedence over empty_metadata. Real documents check counts,
 * determinism and a write-then-read round trip, and damaged copies must give a full snapshot or a
 * known failure. expect_snapshot_invariants holds the checks they share.
 */
#include "integrations/metadata/metadata_snapshot_builder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integrations/metadata/schema_hash.hpp"
#include "support/digest.hpp"
#include "support/json_parse.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

constexpr std::string_view kRoot = "https://host/base/odata/standard.odata/";
constexpr std::string_view kMetadataUrl = "https://host/base/odata/standard.odata/$metadata";

// Fixes both URLs, leaves the two optional source strings empty and sets the collection time to 0,
// so only the text varies.
std::expected<MetadataSnapshot, MetadataBuildFailure> build(std::string_view text) {
  return build_metadata_snapshot(kRoot, kMetadataUrl, std::nullopt, std::nullopt, text, 0);
}

// A small 1C-like document: two published objects, one unpublished prefixed type, one dropped type.
constexpr std::string_view kSmallDocument = R"(<?xml version="1.0" encoding="utf-8"?>
<edmx:Edmx xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx" Version="1.0">
<edmx:DataServices><Schema Namespace="StandardODATA" xmlns="http://schemas.microsoft.com/ado/2009/11/edm">
<EntityType Name="Document_Sale"><Key><PropertyRef Name="Ref_Key"/></Key>
<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/><Property Name="Date" Type="Edm.DateTime"/>
<Property Name="Customer_Key" Type="Edm.Guid"/>
<NavigationProperty Name="Customer" Relationship="StandardODATA.X" FromRole="A" ToRole="B"/></EntityType>
<EntityType Name="Catalog_Customers"><Key><PropertyRef Name="Ref_Key"/></Key>
<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/><Property Name="Description" Type="Edm.String"/></EntityType>
<EntityType Name="InformationRegister_Rates_RecordType"><Property Name="Rate" Type="Edm.Double"/></EntityType>
<EntityType Name="Helper"><Property Name="X" Type="Edm.String"/></EntityType>
<EntityContainer Name="EnterpriseV8">
<EntitySet Name="Document_Sale" EntityType="StandardODATA.Document_Sale"/>
<EntitySet Name="Catalog_Customers" EntityType="StandardODATA.Catalog_Customers"/>
</EntityContainer></Schema></edmx:DataServices></edmx:Edmx>)";

TEST(MetadataSnapshotBuilder, AssemblesASortedSnapshotWithItsSourceAndWarnings) {
  // The optional strings pass into source unchanged, surrounding spaces included, and the root
  // appears twice there.
  auto snapshot = build_metadata_snapshot(kRoot, kMetadataUrl, std::string(" ref "), std::string("corr"),
                                          kSmallDocument, 1700000000000);
  ASSERT_TRUE(snapshot.has_value()) << snapshot.error().reason;
  EXPECT_EQ(snapshot->source, (MetadataSource{std::string(kRoot), std::string(kRoot),
                                              std::string(kMetadataUrl), " ref ", "corr"}));
  EXPECT_EQ(snapshot->collected_at_unix_ms, u128{1700000000000});
  std::vector<std::string> resources;
  for (const MetadataObject& object : snapshot->objects) resources.push_back(object.resource_name);
  // Helper has no recognized prefix and is dropped. The record type stays although no EntitySet
  // names it, and it produces the one warning.
  EXPECT_EQ(resources, (std::vector<std::string>{"Catalog_Customers", "Document_Sale",
                                                 "InformationRegister_Rates_RecordType"}));
  EXPECT_EQ(
      snapshot->warnings,
      std::vector<std::string>{"Entity type InformationRegister_Rates_RecordType is not referenced by an "
                               "EntitySet; included as a classifiable 1C object."});
  const MetadataObject& sale = snapshot->objects[1];
  // The display name is the resource name with its Document_ prefix removed.
  EXPECT_EQ(sale.name, "Sale");
  // Fields sort by name. nullable is true unless the attribute says false, and is_key follows the
  // Key's PropertyRef. Both Edm.Guid fields are marked as references; the DateTime field is not.
  EXPECT_EQ(sale.fields, (std::vector<MetadataField>{{.name = "Customer_Key",
                                                      .type_name = "Edm.Guid",
                                                      .nullable = true,
                                                      .is_key = false,
                                                      .is_reference = true},
                                                     {.name = "Date",
                                                      .type_name = "Edm.DateTime",
                                                      .nullable = true,
                                                      .is_key = false,
                                                      .is_reference = false},
                                                     {.name = "Ref_Key",
                                                      .type_name = "Edm.Guid",
                                                      .nullable = false,
                                                      .is_key = true,
                                                      .is_reference = true}}));
  // A navigation property without Type (an OData v2/v3 association) is dropped.
  EXPECT_TRUE(sale.references.empty());
}

TEST(MetadataSnapshotBuilder, HashIsTheObjectsPartOfTheSnapshotText) {
  auto snapshot = build(kSmallDocument);
  ASSERT_TRUE(snapshot.has_value());
  std::string text = write_metadata_snapshot(*snapshot);
  // The objects part runs from the objects key up to the last warnings key. Wrapped in braces, as
  // in {"objects":[...]}, it must match schema_hash_input byte for byte. Its SHA-256 in hex is 64
  // characters long.
  std::size_t objects_at = text.find(",\"objects\":");
  std::size_t warnings_at = text.rfind(",\"warnings\":");
  ASSERT_NE(objects_at, std::string::npos);
  std::string hashed = "{";
  hashed.append(text, objects_at + 1, warnings_at - objects_at - 1).append("}");
  EXPECT_EQ(hashed, schema_hash_input({snapshot->objects}));
  EXPECT_EQ(snapshot->schema_hash, hex_digest(sha256(hashed)));
  EXPECT_EQ(snapshot->schema_hash.size(), 64u);
  // The id is "metadata-" plus the first 16 hex characters of the hash.
  EXPECT_EQ(snapshot->snapshot_id, "metadata-" + snapshot->schema_hash.substr(0, 16));
}

TEST(MetadataSnapshotBuilder, HashDependsOnTheObjectsAlone) {
  auto base = build(kSmallDocument);
  ASSERT_TRUE(base.has_value());
  // Replaces only the first occurrence; each case edits the small document in one or two places.
  auto replace = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string_view what;
    std::string document;
    std::string_view root;
    u128 time;
    bool same_hash;
  };
  const std::string doc(kSmallDocument);
  // The same-hash cases change only what the hash must ignore: the endpoint, the time, where and
  // under which namespace an EntitySet is written, and property order, which sorting removes. The
  // different-hash cases add an object, flip one nullable flag or change one type name.
  const std::vector<Case> cases = {
      {"another endpoint and time", doc, "https://other/odata/", 42, true},
      {"entity sets listed first and in another order",
       replace(
           replace(
               doc, "<EntityContainer",
               "<EntitySet Name=\"Catalog_Customers\" EntityType=\"N.Catalog_Customers\"/><EntityContainer"),
           "<EntitySet Name=\"Catalog_Customers\" EntityType=\"StandardODATA.Catalog_Customers\"/>", ""),
       kRoot, 0, true},
      {"properties in another order",
       replace(
           doc,
           R"(<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/><Property Name="Description" Type="Edm.String"/>)",
           R"(<Property Name="Description" Type="Edm.String"/><Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>)"),
       kRoot, 0, true},
      {"one more object",
       replace(doc,
               "InformationRegister_Rates_RecordType\"><Property Name=\"Rate\" "
               "Type=\"Edm.Double\"/></EntityType>",
               "InformationRegister_Rates_RecordType\"><Property Name=\"Rate\" "
               "Type=\"Edm.Double\"/></EntityType><EntityType Name=\"Constant_X\"/><EntitySet "
               "Name=\"Constant_X\" EntityType=\"N.Constant_X\"/>"),
       kRoot, 0, false},
      {"one nullable changed",
       replace(doc, R"(Name="Date" Type="Edm.DateTime")",
               R"(Name="Date" Type="Edm.DateTime" Nullable="false")"),
       kRoot, 0, false},
      {"one type name changed",
       replace(doc, R"(Name="Description" Type="Edm.String")", R"(Name="Description" Type="Edm.Binary")"),
       kRoot, 0, false},
  };
  for (const Case& c : cases) {
    auto other =
        build_metadata_snapshot(c.root, kMetadataUrl, std::nullopt, std::nullopt, c.document, c.time);
    ASSERT_TRUE(other.has_value()) << c.what;
    // The id follows the hash, so both must agree on whether the result matches the base.
    EXPECT_EQ(other->schema_hash == base->schema_hash, c.same_hash) << c.what;
    EXPECT_EQ(other->snapshot_id == base->snapshot_id, c.same_hash) << c.what;
  }

  // Warnings alone never reach the hash: drop the unpublished type's warning by publishing it under its name.
  auto published =
      build(replace(doc, "</EntityContainer>",
                    "<EntitySet Name=\"InformationRegister_Rates_RecordType\" "
                    "EntityType=\"StandardODATA.InformationRegister_Rates_RecordType\"/></EntityContainer>"));
  ASSERT_TRUE(published.has_value());
  EXPECT_TRUE(published->warnings.empty());
  EXPECT_EQ(published->schema_hash, base->schema_hash);
}

TEST(MetadataSnapshotBuilder, FailsWithXmlParseBeforeEmptyMetadata) {
  struct Case {
    std::string_view what;
    std::string_view text;
    MetadataBuildFailure failure;
  };
  // The empty_metadata failure has an empty reason and carries only a remediation.
  const MetadataBuildFailure empty{
      MetadataBuildFailureKind::empty_metadata, "",
      "Verify that the 1C OData publication exposes at least one metadata object to "
      "this user."};
  const MetadataBuildFailure malformed{MetadataBuildFailureKind::xml_parse,
                                       "The OData $metadata response is not well-formed XML.",
                                       "Check the 1C OData publication and retry the scan."};
  // A document with no classifiable object gives empty_metadata; a lowercase catalog_ prefix is
  // not recognized. Any XML fault gives xml_parse instead, even when an object was read before the
  // fault, so no partial snapshot comes back.
  const std::vector<Case> cases = {
      {"empty text", "", empty},
      {"no entity types", "<edmx:Edmx><Schema/></edmx:Edmx>", empty},
      {"only dropped types", R"(<S><EntityType Name="Helper"/><EntityType Name="catalog_x"/></S>)", empty},
      {"malformed and empty", "<S></T>", malformed},
      {"objects, then a fault", R"(<S><EntityType Name="Catalog_A"/></T>)", malformed},
  };
  for (const Case& c : cases) {
    auto snapshot = build(c.text);
    ASSERT_FALSE(snapshot.has_value()) << c.what;
    EXPECT_EQ(snapshot.error(), c.failure) << c.what;
  }
}

TEST(MetadataSnapshotBuilder, KeepsSameNamedObjectsApartInDocumentOrder) {
  // Two schemas each define Catalog_X, differing only in property type. Both objects are kept, in
  // document order, because their sort keys are equal.
  auto snapshot = build(
      R"(<S><Schema Namespace="A"><EntityType Name="Catalog_X"><Property Name="P" Type="A.T"/></EntityType></Schema>
<Schema Namespace="B"><EntityType Name="Catalog_X"><Property Name="P" Type="B.T"/></EntityType></Schema></S>)");
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->objects.size(), 2u);
  EXPECT_EQ(snapshot->objects[0].fields[0].type_name, "A.T");
  EXPECT_EQ(snapshot->objects[1].fields[0].type_name, "B.T");
  // Neither type is named by an EntitySet, yet only one warning comes out for the pair.
  EXPECT_EQ(snapshot->warnings.size(), 1u);
}

// What every scanned snapshot promises its consumers.
void expect_snapshot_invariants(const MetadataSnapshot& snapshot, const std::string& what) {
  // An empty object list must have been reported as empty_metadata instead of returned.
  EXPECT_FALSE(snapshot.objects.empty()) << what;
  for (std::size_t i = 1; i < snapshot.objects.size(); ++i) {
    const MetadataObject& a = snapshot.objects[i - 1];
    const MetadataObject& b = snapshot.objects[i];
    // Objects sort by kind, then by resource name. Equal neighbours are allowed, as with
    // same-named objects from two schemas.
    bool ordered = a.object_kind < b.object_kind ||
                   (a.object_kind == b.object_kind && a.resource_name <= b.resource_name);
    EXPECT_TRUE(ordered) << what << ": " << a.resource_name << " before " << b.resource_name;
  }
  for (const MetadataObject& object : snapshot.objects) {
    for (std::size_t i = 1; i < object.fields.size(); ++i) {
      // Strictly increasing names mean no two fields, references or keys share a name.
      EXPECT_LT(object.fields[i - 1].name, object.fields[i].name) << what << " " << object.resource_name;
    }
    for (std::size_t i = 1; i < object.references.size(); ++i) {
      EXPECT_LT(object.references[i - 1].name, object.references[i].name)
          << what << " " << object.resource_name;
    }
    for (std::size_t i = 1; i < object.keys.size(); ++i)
      EXPECT_LT(object.keys[i - 1], object.keys[i]) << what;
    for (const MetadataField& field : object.fields) {
      // Keys and is_key flags must agree both ways, and every key field must also be a reference.
      bool listed = std::find(object.keys.begin(), object.keys.end(), field.name) != object.keys.end();
      EXPECT_EQ(field.is_key, listed) << what << " " << object.resource_name << "." << field.name;
      EXPECT_TRUE(!field.is_key || field.is_reference) << what;
    }
  }
  for (std::size_t i = 1; i < snapshot.warnings.size(); ++i) {
    // Warnings are strictly increasing, so each warning text appears once.
    EXPECT_LT(snapshot.warnings[i - 1], snapshot.warnings[i]) << what;
  }
  // The hash is recomputed from the objects alone, so it cannot depend on warnings or source.
  EXPECT_EQ(snapshot.schema_hash, hex_digest(sha256(schema_hash_input({snapshot.objects})))) << what;
  EXPECT_EQ(snapshot.snapshot_id, "metadata-" + snapshot.schema_hash.substr(0, 16)) << what;
}

TEST(MetadataSnapshotBuilder, EveryRealDocumentGivesAStableSnapshotOrEmptyMetadata) {
  struct Case {
    std::string_view file;
    std::size_t objects;  // 0: the document publishes nothing classifiable
    std::size_t warnings;
  };
  const std::vector<Case> cases = {
      {"1c-accounting-partial-simpleodata-russian-metadata.xml", 94, 0},
      {"1c-erp2-demo-atom-feed-catalog-reply.xml", 0, 0},
      {"1c-erp2-demo-partial-datareducer-metadata.xml", 18, 18},  // no entity sets at all
      {"dynamics-crm-v4-metadata.xml", 237, 0},
      {"northwind-v3.xml", 9, 0},
      {"northwind-v4.xml", 29, 0},
      {"odata-demo-v2-services-odata-org.xml", 3, 0},
      {"sap-gateway-v2-fco-manage-activity-type-metadata.xml", 22, 0},
      {"sap-v4-annotations-only-fco-anno-mdl.xml", 0, 0},
      {"trippin-v4.xml", 4, 0},
  };
  // Every file in the test data folder needs an entry here. The final size check catches entries
  // without a file, so adding or removing a document means updating this table.
  const auto documents = testing::edmx_documents();
  ASSERT_TRUE(documents) << documents.error();
  for (const std::filesystem::path& document : *documents) {
    std::string name = document.filename().string();
    auto expected = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.file == name; });
    ASSERT_NE(expected, cases.end()) << "no expectation for " << name;
    const auto read = testing::read_whole_file(document);
    ASSERT_TRUE(read) << read.error();
    const std::string& text = *read;
    // Built twice from the same text, to show the hash does not change between builds.
    auto first = build(text);
    auto second = build(text);
    // Documents with nothing classifiable must fail with empty_metadata, not with a parse error.
    if (expected->objects == 0) {
      ASSERT_FALSE(first.has_value()) << name;
      EXPECT_EQ(first.error().kind, MetadataBuildFailureKind::empty_metadata) << name;
      continue;
    }
    ASSERT_TRUE(first.has_value()) << name << ": " << first.error().reason;
    ASSERT_TRUE(second.has_value()) << name;
    EXPECT_EQ(first->objects.size(), expected->objects) << name;
    EXPECT_EQ(first->warnings.size(), expected->warnings) << name;
    EXPECT_EQ(first->schema_hash, second->schema_hash) << name;
    expect_snapshot_invariants(*first, name);

    // The reply text reads back to the same snapshot.
    auto parsed = parse_json(write_metadata_snapshot(*first));
    ASSERT_TRUE(parsed.has_value()) << name;
    auto reread = read_metadata_snapshot(*parsed);
    ASSERT_TRUE(reread.has_value()) << name << ": " << reread.error();
    EXPECT_EQ(*reread, *first) << name;
  }
  EXPECT_EQ(documents->size(), cases.size());
}

// Pinned so that a change of the hashed text (escaping, key order, sorting) cannot pass unnoticed: ids
// derived from it are compared across runs and releases.
TEST(MetadataSnapshotBuilder, SchemaHashOfAReal1CDocumentIsPinned) {
  const auto text = testing::read_test_data("edmx/1c-accounting-partial-simpleodata-russian-metadata.xml");
  ASSERT_TRUE(text) << text.error();
  auto snapshot = build(*text);
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->schema_hash, "01b157ebedcbd21b487f61a9744ee3f4a066e551dce5ec1038152d1a450a0a55");
  EXPECT_EQ(snapshot->snapshot_id, "metadata-01b157ebedcbd21b");
}

TEST(MetadataSnapshotBuilder, OneCDocumentKeepsItsClassesAndKeys) {
  const auto text = testing::read_test_data("edmx/1c-erp2-demo-partial-datareducer-metadata.xml");
  ASSERT_TRUE(text) << text.error();
  auto snapshot = build(*text);
  ASSERT_TRUE(snapshot.has_value());
  auto found = std::find_if(snapshot->objects.begin(), snapshot->objects.end(),
                            [](const MetadataObject& o) { return o.resource_name == "Catalog_Организации"; });
  ASSERT_NE(found, snapshot->objects.end());
  EXPECT_EQ(found->object_kind, ObjectKind::catalog);
  EXPECT_EQ(found->name, "Организации");
  EXPECT_EQ(found->keys, std::vector<std::string>{"Ref_Key"});
  auto field = [&](std::string_view name) {
    return *std::find_if(found->fields.begin(), found->fields.end(),
                         [&](const MetadataField& f) { return f.name == name; });
  };
  EXPECT_EQ(field("Ref_Key"), (MetadataField{.name = "Ref_Key",
                                             .type_name = "Edm.Guid",
                                             .nullable = false,
                                             .is_key = true,
                                             .is_reference = true}));
  EXPECT_EQ(field("Description"), (MetadataField{.name = "Description",
                                                 .type_name = "Edm.String",
                                                 .nullable = true,
                                                 .is_key = false,
                                                 .is_reference = false}));
  // Version 3 navigation properties name an association, not a type, so none becomes a reference.
  EXPECT_TRUE(found->references.empty());
}

// Cut and damaged documents give a whole snapshot or a failure, never a crash or a half-built result.
TEST(MetadataSnapshotBuilder, DamagedDocumentsGiveASnapshotOrAFailure) {
  const auto read = testing::read_test_data("edmx/1c-erp2-demo-partial-datareducer-metadata.xml");
  ASSERT_TRUE(read) << read.error();
  const std::string& original = *read;
  std::vector<std::string> damaged;
  // Takes prefixes of the document at a step of size/97 + 1 bytes, starting with the empty text.
  // For a 9700-byte file the step is 101 and 97 prefixes result.
  for (std::size_t cut = 0; cut < original.size(); cut += original.size() / 97 + 1) {
    damaged.push_back(original.substr(0, cut));
  }
  constexpr std::string_view kNoise = "<>&\"'/=![]?-\xFF\x00";
  std::uint32_t state = 12345;  // a fixed sequence, so a failure is reproducible
  for (int round = 0; round < 200; ++round) {
    std::string text = original;
    for (int change = 0; change < 8; ++change) {
      // A 32-bit multiply-and-add step that wraps modulo 2^32. From 12345 the first state is
      // 87628868, so the same positions and bytes are hit on every run.
      state = state * 1664525u + 1013904223u;
      // The position comes from the whole state and the noise byte from its upper bits, so the two
      // choices do not move together.
      std::size_t at = state % text.size();
      text[at] = kNoise[(state >> 16) % kNoise.size()];
    }
    damaged.push_back(std::move(text));
  }
  std::size_t snapshots = 0;
  for (const std::string& text : damaged) {
    auto snapshot = build(text);
    if (snapshot) {
      ++snapshots;
      expect_snapshot_invariants(*snapshot, "damaged document");
    } else {
      // A failure must be one of the three known build failures; any other failure kind fails the
      // test.
      EXPECT_TRUE(snapshot.error() == xml_not_well_formed_failure() ||
                  snapshot.error() == xml_attribute_unreadable_failure() ||
                  snapshot.error() == empty_metadata_failure());
    }
  }
  // Some damage lands in text or comments and leaves a readable document.
  EXPECT_GT(snapshots, 0u);
}

}  // namespace
}  // namespace velmorant
