/*
 * Exercises the helpers that find metadata objects, fields, references and keys through alias
 * lists. Every comparison the tests expect goes through a normal form that keeps only ASCII
 * letters and digits, lower-cased, so Cyrillic names normalise to nothing and cannot match an
 * alias. The object, field, reference and member finders pick among their matches by byte order of
 * the original names, and field lookups first prefer a name that equals an alias exactly. The key
 * finder falls back to the object's declared key texts. Each test is table-driven and streams the
 * case's label or text, so a failure names its case.
 */
#include "integrations/readiness_report/name_matching.hpp"

#include <gtest/gtest.h>

#include "readiness_fixtures.hpp"

namespace velmorant {
namespace {

using testing::key_field;
using testing::make_object;
using testing::plain_field;
using testing::reference_field;

// The aliases are already in normal form, so a name matches exactly when it normalises to one of
// them, as 'total_sum' does to 'totalsum'.
const std::vector<std::string_view> kAmount{"amount", "total", "totalamount", "sum", "totalsum"};
const std::vector<std::string_view> kCounterparty{"counterparty", "contractor", "supplier", "partner"};

// Non-ASCII bytes are dropped one by one rather than whole words, so 'Café' keeps 'caf'.
// Whitespace, tabs, dashes, dots and underscores all disappear, and an all-Cyrillic text yields
// the empty string.
TEST(NormalizeMatchName, KeepsOnlyAsciiLettersAndDigitsLowerCased) {
  struct Case {
    std::string_view text, normal;
  };
  const std::vector<Case> cases = {
      {"Ref_Key", "refkey"},
      {"VAT_Amount", "vatamount"},
      {"StandardODATA.Catalog_Контрагенты", "standardodatacatalog"},
      {"ИНН", ""},
      {"Café 2024\t-x", "caf2024x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_match_name(c.text), c.normal) << c.text;
}

// Containment compares the normal forms of both sides. 'catalogcounterparties' holds 'counterpart'
// followed by 'ies', so the singular alias with its final 'y' is not found. An alias whose normal
// form is empty never matches, even a text that is empty as well.
TEST(NormalizeMatchName, ContainmentAndExactAliasCompareNormalForms) {
  struct Case {
    const char* shows;
    std::string_view text, alias;
    bool contains;
  };
  const std::vector<Case> cases = {
      {.shows = "plural does not contain the singular's y",
       .text = "Catalog_Counterparties",
       .alias = "counterparty",
       .contains = false},
      {.shows = "plural alias is contained",
       .text = "Catalog_Counterparties",
       .alias = "counterparties",
       .contains = true},
      {.shows = "an equal text contains the alias", .text = "INN", .alias = "inn", .contains = true},
      {.shows = "alias normalised too", .text = "doc_number", .alias = "Doc.Number", .contains = true},
      {.shows = "empty normal form never contained", .text = "Anything", .alias = "_-.", .contains = false},
      {.shows = "empty alias and empty text", .text = "ИНН", .alias = "ИНН", .contains = false},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_alias(c.text, c.alias), c.contains) << c.shows;

  // Here the whole normal form must equal one alias: 'documentamount' only contains 'amount', so
  // it is rejected.
  EXPECT_TRUE(has_exact_alias("Total", kAmount));
  EXPECT_TRUE(has_exact_alias("total_sum", kAmount));
  EXPECT_FALSE(has_exact_alias("DocumentAmount", kAmount));
}

// Only objects of the requested kind count. Either the resource name or the short name may contain
// an alias, and among the matches the byte-smallest resource name wins, with an earlier object
// keeping a tie.
TEST(FindObjectByAliases, RanksBySmallestResourceNameWithinTheKind) {
  const std::vector<std::string_view> aliases{"counterparty", "counterparties", "supplier", "suppliers"};
  struct Case {
    const char* shows;
    std::vector<MetadataObject> objects;
    std::optional<std::string> resource_name;  // of the winner
    std::optional<std::string> name;           // tells two objects of the same resource name apart
  };
  // These twins share a resource name and differ only by name, so the tie case can tell which of
  // the two was returned.
  MetadataObject first_twin = make_object(ObjectKind::catalog, "Catalog_Suppliers");
  first_twin.name = "first";
  MetadataObject second_twin = make_object(ObjectKind::catalog, "Catalog_Suppliers");
  second_twin.name = "second";
  // Its resource name holds no alias, so only the short name 'Suppliers' can make it match.
  MetadataObject found_by_name = make_object(ObjectKind::catalog, "Catalog_Partners");
  found_by_name.name = "Suppliers";
  // In the third case Catalog_Counterparties wins although it comes second, because after the
  // shared 'Catalog_' prefix 'C' (0x43) sorts before 'S' (0x53).
  const std::vector<Case> cases = {
      {"Cyrillic names normalise to nothing an alias contains",
       {make_object(ObjectKind::catalog, "Catalog_Контрагенты")},
       std::nullopt,
       std::nullopt},
      {"found through the plural alias",
       {make_object(ObjectKind::catalog, "Catalog_Counterparties")},
       "Catalog_Counterparties",
       std::nullopt},
      {"the later object with the smaller resource name wins",
       {make_object(ObjectKind::catalog, "Catalog_Suppliers"),
        make_object(ObjectKind::catalog, "Catalog_Counterparties")},
       "Catalog_Counterparties",
       std::nullopt},
      {"equal resource names keep the earlier object",
       {first_twin, second_twin},
       "Catalog_Suppliers",
       "first"},
      {"other kinds are not considered",
       {make_object(ObjectKind::document, "Document_Counterparties"),
        make_object(ObjectKind::information_register, "InformationRegister_Suppliers")},
       std::nullopt,
       std::nullopt},
      {"the short name matches when the resource name does not",
       {found_by_name},
       "Catalog_Partners",
       "Suppliers"},
      {"no objects", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const MetadataObject* found = find_object_by_aliases(c.objects, ObjectKind::catalog, aliases);
    // This assertion is fatal: on a mismatch it returns from the test, so the lines below run only
    // when found and the expected resource name agree, and neither dereference can see an empty
    // value.
    ASSERT_EQ(found != nullptr, c.resource_name.has_value()) << c.shows;
    if (!found) continue;
    EXPECT_EQ(found->resource_name, *c.resource_name) << c.shows;
    // Only the cases with look-alike or unexpected resource names set a name, so the name is
    // compared just there.
    if (c.name) {
      EXPECT_EQ(found->name, *c.name) << c.shows;
    }
  }
}

// A candidate's name or type name must contain an alias. A candidate whose name equals an alias
// exactly beats the others; otherwise the byte-smallest name wins. In reference mode a field's own
// name counts only for a reference field, while a match on the type name counts in both modes.
TEST(FindFieldByAliases, ExactAliasBeatsContainmentThenSmallestName) {
  struct Case {
    const char* shows;
    std::vector<MetadataField> fields;
    // This member is held by reference, so the cases can only name lists that outlive the table,
    // such as the namespace-scope kAmount and kCounterparty.
    const std::vector<std::string_view>& aliases;
    FieldMatchMode mode;
    std::optional<std::string> found;
  };
  // 'SumAll' beats 'SumTotal' because 'A' (0x41) sorts before 'T' (0x54), and neither normalises
  // exactly to an alias. 'SumB' beats 'sumA' because 'S' (0x53) sorts before 's' (0x73), so ties
  // are broken in raw byte order, not normal form.
  const std::vector<Case> cases = {
      {"exact Total beats the smaller DocumentAmount",
       {plain_field("DocumentAmount"), plain_field("Total")},
       kAmount,
       FieldMatchMode::plain,
       "Total"},
      {"exact Amount beats the earlier AmountVAT",
       {plain_field("AmountVAT"), plain_field("Amount")},
       kAmount,
       FieldMatchMode::plain,
       "Amount"},
      {"no exact match: the smaller name",
       {plain_field("SumTotal"), plain_field("SumAll")},
       kAmount,
       FieldMatchMode::plain,
       "SumAll"},
      {"upper case sorts first in byte order",
       {plain_field("sumA"), plain_field("SumB")},
       kAmount,
       FieldMatchMode::plain,
       "SumB"},
      {"the type name alone makes a candidate",
       {plain_field("Value", "Edm.Amount")},
       kAmount,
       FieldMatchMode::plain,
       "Value"},
      {"reference mode: a plain field's name is not enough",
       {plain_field("Counterparty", "Edm.String")},
       kCounterparty,
       FieldMatchMode::reference,
       std::nullopt},
      {"reference mode: a reference field's name is enough",
       {plain_field("Counterparty", "Edm.String"), reference_field("Counterparty_Key", "Edm.Guid")},
       kCounterparty,
       FieldMatchMode::reference,
       "Counterparty_Key"},
      {"reference mode: a plain field found through its type",
       {plain_field("Owner", "StandardODATA.Catalog_Suppliers")},
       kCounterparty,
       FieldMatchMode::reference,
       "Owner"},
      {"plain mode: both candidates, the exact one wins",
       {reference_field("Counterparty_Key", "Edm.Guid"), plain_field("Counterparty", "Edm.String")},
       kCounterparty,
       FieldMatchMode::plain,
       "Counterparty"},
      {"no candidate", {plain_field("Description")}, kAmount, FieldMatchMode::plain, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_field_by_aliases(c.fields, c.aliases, c.mode), c.found) << c.shows;
}

// No exact-alias preference applies here. 'Supplier' equals an alias, yet it loses to 'Owner',
// whose target type Catalog_Partners contains 'partner', because 'O' sorts before 'S'.
TEST(FindReferenceByAliases, SmallestNameAmongNameOrTargetTypeMatches) {
  struct Case {
    const char* shows;
    std::vector<MetadataReference> references;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"target type matches, smaller name wins",
       {{"Supplier", "StandardODATA.Catalog_Suppliers"}, {"Owner", "StandardODATA.Catalog_Partners"}},
       "Owner"},
      {"no candidate", {{"Owner", "StandardODATA.Catalog_Owners"}}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_reference_by_aliases(c.references, kCounterparty), c.found) << c.shows;
}

// The boolean chooses which list is searched first: true returns the references' 'Supplier', false
// returns the fields' 'Counterparty_Key'.
TEST(FindMemberByAliases, TheFlagDecidesWhetherReferencesOrFieldsComeFirst) {
  const MetadataObject both = make_object(ObjectKind::document, "Document_Receipt",
                                          {reference_field("Counterparty_Key")}, {{"Supplier", "Edm.Guid"}});
  EXPECT_EQ(find_member_by_aliases(both, kCounterparty, true), "Supplier");
  EXPECT_EQ(find_member_by_aliases(both, kCounterparty, false), "Counterparty_Key");

  // Each falls back to the other list; the fields fallback runs in reference mode.
  const MetadataObject fields_only =
      make_object(ObjectKind::document, "Document_Receipt",
                  {plain_field("Counterparty"), reference_field("Supplier_Key")});
  // With no references, the true flag falls back to the fields in reference mode, so the plain
  // 'Counterparty' is skipped and the reference field 'Supplier_Key' is returned.
  EXPECT_EQ(find_member_by_aliases(fields_only, kCounterparty, true), "Supplier_Key");
  const MetadataObject references_only = make_object(ObjectKind::document, "Document_Receipt", {},
                                                     {{"Partner", "StandardODATA.Catalog_Partners"}});
  // With no fields, the false flag falls back to the references, where 'Partner' matches through
  // both its name and its target type.
  EXPECT_EQ(find_member_by_aliases(references_only, kCounterparty, false), "Partner");
}

// A field qualifies when its name is key-like, as 'Paid' and 'ref_key' are by the case labels, or
// when it equals a declared key byte for byte. The smallest qualifying name wins. If none
// qualifies, the byte-smallest key text is returned whether or not a field carries it, so 'Date'
// beats 'Number'.
TEST(FindKeyField, SmallestKeyLikeFieldElseSmallestKeyText) {
  struct Case {
    const char* shows;
    std::vector<MetadataField> fields;
    std::vector<std::string> keys;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {"the key field",
       {plain_field("Code"), plain_field("Description"), key_field("Ref_Key")},
       {"Ref_Key"},
       "Ref_Key"},
      {"Paid holds id and is smaller than Ref_Key",
       {plain_field("Code"), plain_field("Description"), key_field("Ref_Key"), plain_field("Paid")},
       {"Ref_Key"},
       "Paid"},
      {"no qualifying field: the smallest key text, field or not",
       {plain_field("Code")},
       {"Number", "Date"},
       "Date"},
      {"no qualifying field and no keys",
       {plain_field("Code"), plain_field("Description")},
       {},
       std::nullopt},
      {"ref_key qualifies through ref, not through the key Ref_Key",
       {plain_field("ref_key")},
       {"Ref_Key"},
       "ref_key"},
      {"a name byte-equal to a key qualifies", {plain_field("Номер")}, {"Номер"}, "Номер"},
      {"a key equal only after case folding does not qualify", {plain_field("номер")}, {"Номер"}, "Номер"},
  };
  for (const auto& c : cases) {
    // Every case uses the same catalog and varies only its fields and declared keys.
    const MetadataObject object = make_object(ObjectKind::catalog, "Catalog_Items", c.fields, {}, c.keys);
    EXPECT_EQ(find_key_field(object), c.found) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
