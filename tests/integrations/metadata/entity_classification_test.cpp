/*
 * Tests the step after reading. classify_entity_types decides which entity types become objects
 * and of what kind, to_metadata_object turns each into a record of fields, references and keys,
 * and warnings_of lists types no entity set publishes. The classify helper runs a document through
 * all three, so each test writes a small EDMX snippet and compares the records. The tests fix
 * prefix matching, key and reference marking, the choice of resource and object name, sorting that
 * keeps ties in document order on both the short and the long sorting path, and warnings ordered
 * as whole texts.
 */
#include "integrations/metadata/entity_classification.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmorant {
namespace {

// A document's objects and warnings as the classification gives them, as records.
struct Classified {
  std::vector<MetadataObject> objects;
  std::vector<std::string> warnings;
};

// Records from one document, in the order the classification produced them.
Classified classify(std::string_view document) {
  auto model = read_entity_model(document);
  // A document that fails to read records a test failure and yields empty records, so later size
  // assertions fail rather than index into nothing.
  EXPECT_TRUE(model.has_value()) << document;
  if (!model) return {};
  const ClassifiedModel classified = classify_entity_types(*model);
  Classified records;
  for (const ClassifiedObject& object : classified.objects) {
    records.objects.push_back(to_metadata_object(*model, object));
  }
  // warnings_of needs both the model and the classification.
  records.warnings = warnings_of(*model, classified);
  return records;
}

TEST(EntityClassification, RecognisesPrefixesAtTheStartOnly) {
  struct Case {
    std::string_view text;
    std::optional<ObjectKind> kind;
  };
  // A prefix counts only at the start of the name, with its underscore and exact case. "Task_"
  // with nothing after it still counts, while "Catalog" without the underscore and
  // ChartOfAccounts_ give no kind.
  const std::vector<Case> cases = {
      {"Catalog_Items", ObjectKind::catalog},
      {"Document_Sale", ObjectKind::document},
      {"InformationRegister_Rates", ObjectKind::information_register},
      {"AccumulationRegister_Stock", ObjectKind::accumulation_register},
      {"AccountingRegister_Main", ObjectKind::accounting_register},
      {"Constant_Rate", ObjectKind::constant},
      {"Task_", ObjectKind::task},
      {"BusinessProcess_Approve", ObjectKind::business_process},
      {"catalog_Items", std::nullopt},
      {"Catalog", std::nullopt},
      {"My_Catalog_Items", std::nullopt},
      {"ChartOfAccounts_Main", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(object_kind_from_prefix(c.text), c.kind) << c.text;
}

TEST(EntityClassification, MarksKeysAndReferences) {
  struct Case {
    std::string_view what;
    std::string_view name;
    std::string_view type_name;
    bool is_key;
    bool is_reference;
  };
  // As the rows show, a property is a key when a PropertyRef names it byte for byte. It is a
  // reference when it is a key, when its name ends in "_Key" exactly, or when its type contains
  // "Ref." in that case.
  const std::vector<Case> cases = {
      {"key of a date type", "Period", "Edm.DateTime", true, true},
      {"key named _Key", "Ref_Key", "Edm.Guid", true, true},
      {"_Key suffix without being a key", "Owner_Key", "Edm.Guid", false, true},
      {"lower-case _key suffix", "Owner_key", "Edm.Guid", false, false},
      {"Ref. in the type name", "Owner", "StandardODATA.CatalogRef.Items", false, true},
      {"ref. in lower case", "Owner2", "NS.catalogref.Items", false, false},
      {"plain text", "Description", "Edm.String", false, false},
      {"key compared byte for byte", "period", "Edm.DateTime", false, false},
  };
  // A single entity type holds both keys and every row's property, so all rows are checked against
  // one object.
  std::string document = R"(<EntityType Name="Catalog_A"><Key><PropertyRef Name="Period"/>)"
                         R"(<PropertyRef Name="Ref_Key"/></Key>)";
  for (const Case& c : cases) {
    document += "<Property Name=\"" + std::string(c.name) + "\" Type=\"" + std::string(c.type_name) + "\"/>";
  }
  document += "</EntityType>";
  const Classified classified = classify(document);
  ASSERT_EQ(classified.objects.size(), 1u);
  const std::vector<MetadataField>& fields = classified.objects[0].fields;
  for (const Case& c : cases) {
    auto field =
        std::find_if(fields.begin(), fields.end(), [&](const MetadataField& f) { return f.name == c.name; });
    ASSERT_NE(field, fields.end()) << c.what;
    EXPECT_EQ(field->type_name, c.type_name) << c.what;
    EXPECT_EQ(field->is_key, c.is_key) << c.what;
    EXPECT_EQ(field->is_reference, c.is_reference) << c.what;
  }
}

TEST(EntityClassification, ChoosesKindResourceNameAndWarning) {
  struct Case {
    std::string_view what;
    std::string type_name;
    std::vector<std::pair<std::string, std::string>> sets;  // entity type to the set publishing it
    std::optional<ObjectKind> kind;                         // none: no object
    std::string resource_name;
    std::string name;
    bool warns;
  };
  // A set name with a known prefix decides the kind. Otherwise the type's prefix decides it, and
  // the resource is still the set's name. An unpublished type becomes an object only if its own
  // name has a prefix, and it then warns. The object name is what follows the first underscore of
  // the resource, or the whole resource if it has none: Catalog_A_B gives A_B, Products_Set gives
  // Set.
  const std::vector<Case> cases = {
      {"published under a prefixed set",
       "T",
       {{"T", "Catalog_Items"}},
       ObjectKind::catalog,
       "Catalog_Items",
       "Items",
       false},
      {"set without prefix, type with one",
       "Document_Sale",
       {{"Document_Sale", "Sales"}},
       ObjectKind::document,
       "Sales",
       "Sales",
       false},
      {"neither prefixed, published",
       "Product",
       {{"Product", "Products_Set"}},
       ObjectKind::unknown,
       "Products_Set",
       "Set",
       false},
      {"set prefix wins over type prefix",
       "Document_X",
       {{"Document_X", "Catalog_Y"}},
       ObjectKind::catalog,
       "Catalog_Y",
       "Y",
       false},
      {"prefixed, unpublished", "Catalog_A_B", {}, ObjectKind::catalog, "Catalog_A_B", "A_B", true},
      {"bare prefix", "Task_", {}, ObjectKind::task, "Task_", "", true},
      {"unprefixed, unpublished", "Product", {{"Other", "Products"}}, std::nullopt, "", "", false},
      {"lower-case prefix, unpublished", "catalog_Items", {}, std::nullopt, "", "", false},
  };
  for (const Case& c : cases) {
    std::string document = "<EntityType Name=\"" + c.type_name + "\"/>";
    for (const auto& [type, set] : c.sets) {
      // Each set names its type with an "NS." qualifier; the reader keys sets by what follows the
      // last dot.
      document += "<EntitySet Name=\"" + set + "\" EntityType=\"NS." + type + "\"/>";
    }
    const Classified classified = classify(document);
    ASSERT_EQ(classified.objects.size(), c.kind ? 1u : 0u) << c.what;
    EXPECT_EQ(classified.warnings.size(), c.warns ? 1u : 0u) << c.what;
    if (!c.kind) continue;
    const MetadataObject& object = classified.objects[0];
    EXPECT_EQ(object.object_kind, *c.kind) << c.what;
    EXPECT_EQ(object.resource_name, c.resource_name) << c.what;
    EXPECT_EQ(object.name, c.name) << c.what;
  }
  EXPECT_EQ(classify(R"(<EntityType Name="Catalog_Items"/>)").warnings,
            std::vector<std::string>{
                "Entity type Catalog_Items is not referenced by an EntitySet; included as a classifiable 1C "
                "object."});
}

TEST(EntityClassification, SortsMembersAndKeepsTheFirstOfEqualNames) {
  // Fields sort by name in byte order, so upper-case Ref_Key precedes "a", and reference Y
  // precedes z. Of the two fields named b, the first (T1, nullable) is kept; of the two z
  // references, the first (N1).
  const Classified classified = classify(
      R"(<EntityType Name="Catalog_A"><Key><PropertyRef Name="Ref_Key"/><PropertyRef Name="Missing"/></Key>)"
      R"(<Property Name="b" Type="T1"/><Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>)"
      R"(<Property Name="a" Type="T2" Nullable="false"/><Property Name="b" Type="T3" Nullable="false"/>)"
      R"(<NavigationProperty Name="z" Type="N1"/><NavigationProperty Name="Y" Type="N2"/>)"
      R"(<NavigationProperty Name="z" Type="N3"/></EntityType>)");
  ASSERT_EQ(classified.objects.size(), 1u);
  const MetadataObject& object = classified.objects[0];
  // In these expected fields is_reference equals is_key, since no type here contains "Ref." and
  // the only name ending in "_Key" is the key Ref_Key.
  auto field = [](std::string name, std::string type_name, bool nullable, bool is_key) {
    return MetadataField{.name = std::move(name),
                         .type_name = std::move(type_name),
                         .nullable = nullable,
                         .is_key = is_key,
                         .is_reference = is_key};
  };
  EXPECT_EQ(object.fields,
            (std::vector<MetadataField>{field("Ref_Key", "Edm.Guid", false, true),
                                        field("a", "T2", false, false), field("b", "T1", true, false)}));
  EXPECT_EQ(object.references, (std::vector<MetadataReference>{{"Y", "N2"}, {"z", "N1"}}));
  // A key without a property still stands in keys.
  EXPECT_EQ(object.keys, (std::vector<std::string>{"Missing", "Ref_Key"}));
}

// Long member lists take another sorting road than short ones; the outcome must be the same.
TEST(EntityClassification, LongMemberListsKeepTheFirstOfEqualNamesToo) {
  std::string document = R"(<EntityType Name="Catalog_Long">)";
  // i runs from 39 down to 0 with names P(i % 20), so each of 20 names appears twice and its first
  // occurrence is the one with i = 20 + k.
  for (int i = 39; i >= 0; --i) {
    document +=
        "<Property Name=\"P" + std::to_string(i % 20) + "\" Type=\"first" + std::to_string(i) + "\"/>";
  }
  document += "</EntityType>";
  const Classified classified = classify(document);
  ASSERT_EQ(classified.objects.size(), 1u);
  const std::vector<MetadataField>& fields = classified.objects[0].fields;
  ASSERT_EQ(fields.size(), 20u);
  for (std::size_t i = 1; i < fields.size(); ++i) EXPECT_LT(fields[i - 1].name, fields[i].name);
  // P19 first appears as i = 39 in document order, P0 as i = 20.
  EXPECT_EQ(fields.front().name, "P0");
  EXPECT_EQ(fields.front().type_name, "first20");
  // Names sort as text, so P9 is last (P19 comes before P2). Its first occurrence is i = 29, hence
  // "first29".
  EXPECT_EQ(fields.back().name, "P9");
  EXPECT_EQ(fields.back().type_name, "first29");
}

// Each object published under `resource`, told apart by the type of its one property.
std::string published_objects(const std::vector<std::pair<std::string, std::string>>& resource_and_marker) {
  // Type names T0, T1 and so on keep the types distinct even when resources repeat; the property's
  // type carries the marker.
  std::string document;
  for (std::size_t i = 0; i < resource_and_marker.size(); ++i) {
    const auto& [resource, marker] = resource_and_marker[i];
    const std::string type = "T" + std::to_string(i);
    document += "<EntityType Name=\"" + type + "\"><Property Name=\"P\" Type=\"" + marker +
                "\"/></EntityType><EntitySet Name=\"" + resource + "\" EntityType=\"NS." + type + "\"/>";
  }
  return document;
}

std::string markers_in_order(const Classified& classified) {
  std::string order;
  for (const MetadataObject& object : classified.objects) order += object.fields.at(0).type_name + " ";
  return order;
}

TEST(EntityClassification, OrdersObjectsByKindThenResourceNameStably) {
  // Catalogs come before documents and documents before unprefixed resources, each group by
  // resource name in byte order. That gives Catalog_a (4, then 6 in document order), Catalog_ab
  // (3), Document_B (5), Document_b (2), then A (1).
  EXPECT_EQ(markers_in_order(classify(published_objects({{"A", "1"},
                                                         {"Document_b", "2"},
                                                         {"Catalog_ab", "3"},
                                                         {"Catalog_a", "4"},
                                                         {"Document_B", "5"},
                                                         {"Catalog_a", "6"}}))),
            "4 6 3 5 2 1 ");

  // Many equal objects keep their document order on the long-list road as well.
  std::vector<std::pair<std::string, std::string>> many;
  std::string expected;
  // Even i publish as Task_Same and odd i as Catalog_Same. Catalogs sort first, so the expected
  // order is 1, 3, …, 39, then 0, 2, …, 38.
  for (int i = 0; i < 40; ++i)
    many.emplace_back(i % 2 == 0 ? "Task_Same" : "Catalog_Same", std::to_string(i));
  for (int i = 0; i < 40; ++i) expected += std::to_string(i < 20 ? 2 * i + 1 : 2 * (i - 20)) + " ";
  EXPECT_EQ(markers_in_order(classify(published_objects(many))), expected);
}

// The warnings sort as whole texts, not by the names inside them: a name that another begins with sorts
// by what follows it there against the text's own tail (" is not ...").
TEST(EntityClassification, OrdersWarningsAsWholeTextsEachOnce) {
  // Catalog_A names two types: it warns once, but both objects are kept.
  const Classified classified = classify(
      "<EntityType Name=\"Catalog_A\"/><EntityType Name=\"Catalog_A!\"/>"
      "<EntityType Name=\"Catalog_A\x01\"/><EntityType Name=\"Catalog_A\"/><EntityType Name=\"Catalog_\"/>");
  std::vector<std::string> expected = {unpublished_warning("Catalog_A"), unpublished_warning("Catalog_A!"),
                                       unpublished_warning("Catalog_A\x01"), unpublished_warning("Catalog_")};
  // Sorted as whole texts, Catalog_A followed by byte 0x01 comes before Catalog_A, because 0x01 is
  // below the blank that follows the name. Sorted by names alone it would come after.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(classified.warnings, expected);
  EXPECT_EQ(classified.objects.size(), 5u) << "objects are never merged";
}

// Many objects and warnings take the sorts' long road: names in no order, sharing a long prefix, some
// twice, some the start of others.
TEST(EntityClassification, OrdersManyObjectsAndWarningsAsTheirTextsSort) {
  std::string document;
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) {
    // gcd(7919, 5000) is 1, so the first 5000 names are distinct and out of order, and the last
    // 1000 repeat the first 1000; i = 5000 gives the same name as i = 0. Names such as
    // Catalog_Item1 and Catalog_Item12 begin one another.
    const std::string name = "Catalog_Item" + std::to_string((i * 7919) % 5000);
    names.push_back(name);
    document += "<EntityType Name=\"" + name + "\"><Property Name=\"P\" Type=\"" + std::to_string(i) +
                "\"/></EntityType>";
  }
  const Classified classified = classify(document);
  std::vector<std::string> expected_warnings;
  for (const std::string& name : names) expected_warnings.push_back(unpublished_warning(name));
  std::sort(expected_warnings.begin(), expected_warnings.end());
  // A repeated name warns once, so the expected list is deduplicated after sorting.
  expected_warnings.erase(std::unique(expected_warnings.begin(), expected_warnings.end()),
                          expected_warnings.end());
  EXPECT_EQ(classified.warnings, expected_warnings);

  // Objects by resource name, equal ones in document order (told apart by their property's type).
  std::vector<std::pair<std::string, int>> expected_objects;
  for (int i = 0; i < 6000; ++i) expected_objects.emplace_back(names[i], i);
  // All objects are catalogs, so a stable sort on resource name alone gives the expected order.
  // Equal names stay in document order, checked through the property type that holds i.
  std::stable_sort(expected_objects.begin(), expected_objects.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(classified.objects.size(), expected_objects.size());
  for (std::size_t i = 0; i < expected_objects.size(); ++i) {
    EXPECT_EQ(classified.objects[i].resource_name, expected_objects[i].first) << i;
    EXPECT_EQ(classified.objects[i].fields.at(0).type_name, std::to_string(expected_objects[i].second)) << i;
  }
}

}  // namespace
}  // namespace velmorant
