#include "integrations/metadata/entity_classification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

TEST(EntityClassification, RecognisesPrefixesAtTheStartOnly) {
  struct Case {
    std::string_view text;
    std::optional<ObjectKind> kind;
  };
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
    EdmxProperty property;
    bool is_key;
    bool is_reference;
  };
  const std::vector<std::string> keys = {"Period", "Ref_Key"};
  const std::vector<Case> cases = {
      {"key of a date type", {"Period", "Edm.DateTime", false}, true, true},
      {"key named _Key", {"Ref_Key", "Edm.Guid", false}, true, true},
      {"_Key suffix without being a key", {"Owner_Key", "Edm.Guid", true}, false, true},
      {"lower-case _key suffix", {"Owner_key", "Edm.Guid", true}, false, false},
      {"Ref. in the type name", {"Owner", "StandardODATA.CatalogRef.Items", true}, false, true},
      {"ref. in lower case", {"Owner", "NS.catalogref.Items", true}, false, false},
      {"plain text", {"Description", "Edm.String", true}, false, false},
      {"key compared byte for byte", {"period", "Edm.DateTime", true}, false, false},
  };
  for (const Case& c : cases) {
    MetadataField field = classify_property(c.property, keys);
    EXPECT_EQ(field.name, c.property.name) << c.what;
    EXPECT_EQ(field.type_name, c.property.type_name) << c.what;
    EXPECT_EQ(field.nullable, c.property.nullable) << c.what;
    EXPECT_EQ(field.is_key, c.is_key) << c.what;
    EXPECT_EQ(field.is_reference, c.is_reference) << c.what;
  }
}

TEST(EntityClassification, ChoosesKindResourceNameAndWarning) {
  struct Case {
    std::string_view what;
    std::string type_name;
    EntitySetMap sets;
    std::optional<ObjectKind> kind;  // none: no object
    std::string resource_name;
    std::string name;
    bool warns;
  };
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
    std::vector<std::string> warnings;
    auto object = classify_entity_type(EdmxEntityType{c.type_name, {}, {}, {}}, c.sets, warnings);
    ASSERT_EQ(object.has_value(), c.kind.has_value()) << c.what;
    EXPECT_EQ(warnings.size(), c.warns ? 1u : 0u) << c.what;
    if (!object) continue;
    EXPECT_EQ(object->object_kind, *c.kind) << c.what;
    EXPECT_EQ(object->resource_name, c.resource_name) << c.what;
    EXPECT_EQ(object->name, c.name) << c.what;
  }
  std::vector<std::string> warnings;
  classify_entity_type(EdmxEntityType{"Catalog_Items", {}, {}, {}}, {}, warnings);
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                "Entity type Catalog_Items is not referenced by an EntitySet; included as a classifiable 1C "
                "object."});
}

TEST(EntityClassification, SortsMembersAndKeepsTheFirstOfEqualNames) {
  EdmxEntityType type{
      "Catalog_A",
      {{"b", "T1", true}, {"Ref_Key", "Edm.Guid", false}, {"a", "T2", false}, {"b", "T3", false}},
      {{"z", "N1"}, {"Y", "N2"}, {"z", "N3"}},
      {"Missing", "Ref_Key"}};
  std::vector<std::string> warnings;
  auto object = classify_entity_type(type, {}, warnings);
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->fields, (std::vector<MetadataField>{{"Ref_Key", "Edm.Guid", false, true, true},
                                                        {"a", "T2", false, false, false},
                                                        {"b", "T1", true, false, false}}));
  EXPECT_EQ(object->references, (std::vector<MetadataReference>{{"Y", "N2"}, {"z", "N1"}}));
  // A key without a property still stands in keys.
  EXPECT_EQ(object->keys, (std::vector<std::string>{"Missing", "Ref_Key"}));
}

// Long member lists take another sorting road than short ones; the outcome must be the same.
TEST(EntityClassification, LongMemberListsKeepTheFirstOfEqualNamesToo) {
  EdmxEntityType type{"Catalog_Long", {}, {}, {}};
  for (int i = 39; i >= 0; --i) {
    std::string name = "P";
    std::string type_name = "first";
    type.properties.push_back(
        {name.append(std::to_string(i % 20)), type_name.append(std::to_string(i)), true});
  }
  std::vector<std::string> warnings;
  auto object = classify_entity_type(type, {}, warnings);
  ASSERT_TRUE(object.has_value());
  ASSERT_EQ(object->fields.size(), 20u);
  for (std::size_t i = 1; i < object->fields.size(); ++i) {
    EXPECT_LT(object->fields[i - 1].name, object->fields[i].name);
  }
  // P19 first appears as i = 39 in document order, P0 as i = 20.
  EXPECT_EQ(object->fields.front().name, "P0");
  EXPECT_EQ(object->fields.front().type_name, "first20");
  EXPECT_EQ(object->fields.back().name, "P9");
  EXPECT_EQ(object->fields.back().type_name, "first29");
}

TEST(EntityClassification, OrdersObjectsByKindThenResourceNameStably) {
  auto object = [](ObjectKind kind, std::string resource, std::string name) {
    MetadataObject o;
    o.object_kind = kind;
    o.resource_name = std::move(resource);
    o.name = std::move(name);
    return o;
  };
  std::vector<MetadataObject> objects = {
      object(ObjectKind::unknown, "A", "1"),           object(ObjectKind::document, "Document_b", "2"),
      object(ObjectKind::catalog, "Catalog_ab", "3"),  object(ObjectKind::catalog, "Catalog_a", "4"),
      object(ObjectKind::document, "Document_B", "5"), object(ObjectKind::catalog, "Catalog_a", "6"),
  };
  sort_metadata_objects(objects);
  std::string order;
  for (const MetadataObject& o : objects) order += o.name;
  EXPECT_EQ(order, "463521");

  // Many equal objects keep their document order on the long-list road as well.
  std::vector<MetadataObject> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back(object(i % 2 == 0 ? ObjectKind::task : ObjectKind::catalog, "Same", std::to_string(i)));
  }
  sort_metadata_objects(many);
  for (std::size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(many[i].name, std::to_string(i < 20 ? 2 * i + 1 : 2 * (i - 20))) << i;
  }
}

}  // namespace
}  // namespace velmorant
