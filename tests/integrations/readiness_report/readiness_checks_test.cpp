/*
 * Checks the readiness report built from published metadata objects. build_readiness_sections
 * turns an object list into five fixed sections of coded checks. build_readiness_section sorts a
 * section's checks and derives its status, summary and administrator actions. The tests build
 * publications through the shared fixtures and look checks up by code with the helpers at the top,
 * so a renamed or absent check is recorded as a failure. They pin the messages, the pairing of
 * status with severity, the choice among competing matches and the catalogue's total of 27 checks.
 */
#include "integrations/readiness_report/readiness_checks.hpp"

#include <gtest/gtest.h>

#include <map>

#include "integrations/readiness_report/readiness_section.hpp"
#include "readiness_fixtures.hpp"

namespace velmorant {
namespace {

using testing::complete_publication;
using testing::key_field;
using testing::make_object;
using testing::plain_field;
using testing::reference_field;

// This is a linear search by code. On a miss, ADD_FAILURE marks the test failed without stopping
// it, and the first section is returned only so callers still get a reference to read.
const ReadinessSection& section_of(const std::vector<ReadinessSection>& sections, std::string_view code) {
  for (const ReadinessSection& section : sections) {
    if (section.code == code) return section;
  }
  ADD_FAILURE() << "no section " << code;
  return sections.front();
}

// Returns the first check with this code, searching section by section; a miss is recorded the
// same way as in section_of.
const ReadinessCheck& check_of(const std::vector<ReadinessSection>& sections, std::string_view code) {
  for (const ReadinessSection& section : sections) {
    for (const ReadinessCheck& check : section.checks) {
      if (check.code == code) return check;
    }
  }
  ADD_FAILURE() << "no check " << code;
  return sections.front().checks.front();
}

// Keeps the checks in their stored order, which the ordering tests compare against.
std::vector<std::string> codes_of(const ReadinessSection& section) {
  std::vector<std::string> codes;
  for (const ReadinessCheck& check : section.checks) codes.push_back(check.code);
  return codes;
}

// The sections come in a fixed order that is not alphabetical, while the checks inside each
// section are in byte order of their codes, e.g. 'purchaseDocuments.object' before
// 'purchaseDocuments.organization' because 'b' sorts before 'r'. The six, five, eight, four and
// four checks add up to the 27 counted in the catalogue test.
TEST(ReadinessSections, ChecksStandInCodeOrderWithinTheFiveSections) {
  const auto sections = build_readiness_sections(complete_publication());
  ASSERT_EQ(sections.size(), 5u);
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"counterparties",
       {"counterparties.code", "counterparties.inn", "counterparties.kpp", "counterparties.name",
        "counterparties.object", "counterparties.ref"}},
      {"nomenclature",
       {"nomenclature.code", "nomenclature.name", "nomenclature.object", "nomenclature.ref",
        "nomenclature.unit"}},
      {"purchaseDocuments",
       {"purchaseDocuments.amount", "purchaseDocuments.counterparty", "purchaseDocuments.date",
        "purchaseDocuments.number", "purchaseDocuments.object", "purchaseDocuments.organization",
        "purchaseDocuments.ref", "purchaseDocuments.vat"}},
      {"draftWrite",
       {"draftWrite.minimumPayload", "draftWrite.permissionCaveat", "draftWrite.targetDocument",
        "draftWrite.targetReference"}},
      {"setupRequired",
       {"setupRequired.contract", "setupRequired.conversionCoefficient", "setupRequired.unit",
        "setupRequired.warehouse"}},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sections[i].code, expected[i].first);
    EXPECT_EQ(codes_of(sections[i]), expected[i].second) << expected[i].first;
  }
  // Titles differ from codes and begin the summaries, as in 'Draft Write Readiness: found 1 of 4
  // checks.' below.
  EXPECT_EQ(sections[3].title, "Draft Write Readiness");
  EXPECT_EQ(sections[2].title, "Purchase Documents");
}

// With every role present, each listed check is found with no remediation, and every section ends
// found with no administrator actions. The minimum-payload check puts its fields into
// matched_field as one sorted, comma-joined string. The permission caveat is found at info
// severity and points at the purchase document.
TEST(ReadinessSections, CompletePublicationFindsEveryCheckWithItsMatch) {
  const auto sections = build_readiness_sections(complete_publication());
  struct Case {
    std::string_view code;
    std::string_view message;
    std::optional<std::string> object, field;
    ReadinessSeverity severity;
  };
  const std::vector<Case> cases = {
      {"counterparties.object", "Found published object `Catalog_Counterparties`.", "Catalog_Counterparties",
       std::nullopt, ReadinessSeverity::critical},
      {"counterparties.ref", "Found key field `Ref_Key`.", "Catalog_Counterparties", "Ref_Key",
       ReadinessSeverity::critical},
      {"counterparties.kpp", "Found field `KPP`.", "Catalog_Counterparties", "KPP",
       ReadinessSeverity::warning},
      {"nomenclature.unit", "Found field `BaseUnit`.", "Catalog_Nomenclature", "BaseUnit",
       ReadinessSeverity::warning},
      {"purchaseDocuments.amount", "Found field `DocumentAmount`.", "Document_PurchaseInvoice",
       "DocumentAmount", ReadinessSeverity::critical},
      {"draftWrite.minimumPayload", "Found required fields: Date, DocumentAmount, Number.",
       "Document_PurchaseInvoice", "Date, DocumentAmount, Number", ReadinessSeverity::critical},
      {"draftWrite.permissionCaveat",
       "Metadata is sufficient only for planning. Actual draft creation permission still requires a separate "
       "execution or preflight check.",
       "Document_PurchaseInvoice", std::nullopt, ReadinessSeverity::info},
      {"setupRequired.conversionCoefficient", "Found field `ConversionRatio`.", "Catalog_Units",
       "ConversionRatio", ReadinessSeverity::warning},
  };
  for (const auto& c : cases) {
    const ReadinessCheck& check = check_of(sections, c.code);
    EXPECT_EQ(check.status, ReadinessCheckStatus::found) << c.code;
    EXPECT_EQ(check.severity, c.severity) << c.code;
    EXPECT_EQ(check.message, c.message) << c.code;
    EXPECT_EQ(check.matched_object, c.object) << c.code;
    EXPECT_EQ(check.matched_field, c.field) << c.code;
    EXPECT_EQ(check.remediation, std::nullopt) << c.code;
  }
  for (const ReadinessSection& section : sections) {
    EXPECT_EQ(section.status, ReadinessCheckStatus::found) << section.code;
    EXPECT_TRUE(section.administrator_actions.empty()) << section.code;
  }
}

// Only an information register is published, so no section finds its parent object. Child checks
// then report the unavailable parent: critical ones as missing and warning ones as limited, all
// with a remediation and no matched object.
TEST(ReadinessSections, WithoutRoleObjectsEveryCheckSaysItsParentIsMissing) {
  const auto sections =
      build_readiness_sections({make_object(ObjectKind::information_register, "InformationRegister_UnitRates",
                                            {plain_field("ConversionRatio", "Edm.Double")})});
  const ReadinessSection& counterparties = section_of(sections, "counterparties");
  EXPECT_EQ(counterparties.status, ReadinessCheckStatus::missing);
  EXPECT_EQ(counterparties.summary, "Counterparties: found 0 of 6 checks.");
  struct Case {
    std::string_view code;
    ReadinessCheckStatus status;
    ReadinessSeverity severity;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"counterparties.object", ReadinessCheckStatus::missing, ReadinessSeverity::critical,
       "The required object was not found in the published OData metadata."},
      {"counterparties.ref", ReadinessCheckStatus::missing, ReadinessSeverity::critical,
       "The parent object is not available, so its key field cannot be verified."},
      {"counterparties.name", ReadinessCheckStatus::missing, ReadinessSeverity::critical,
       "The parent object is not available, so this field cannot be verified."},
      {"counterparties.kpp", ReadinessCheckStatus::limited, ReadinessSeverity::warning,
       "The parent object is not available, so this field cannot be verified."},
      {"draftWrite.minimumPayload", ReadinessCheckStatus::missing, ReadinessSeverity::critical,
       "The parent object is not available, so draft payload fields cannot be verified."},
  };
  for (const auto& c : cases) {
    const ReadinessCheck& check = check_of(sections, c.code);
    EXPECT_EQ(check.status, c.status) << c.code;
    EXPECT_EQ(check.severity, c.severity) << c.code;
    EXPECT_EQ(check.message, c.message) << c.code;
    EXPECT_EQ(check.matched_object, std::nullopt) << c.code;
    EXPECT_TRUE(check.remediation.has_value()) << c.code;
  }
  // Without a document, the permission caveat is still found; it is the one found check of four,
  // and it has no matched object.
  EXPECT_EQ(section_of(sections, "draftWrite").summary, "Draft Write Readiness: found 1 of 4 checks.");
  EXPECT_EQ(check_of(sections, "draftWrite.permissionCaveat").matched_object, std::nullopt);

  // The conversion check looks at every object, of any kind.
  const ReadinessCheck& conversion = check_of(sections, "setupRequired.conversionCoefficient");
  EXPECT_EQ(conversion.status, ReadinessCheckStatus::found);
  EXPECT_EQ(conversion.matched_object, "InformationRegister_UnitRates");
  EXPECT_EQ(conversion.matched_field, "ConversionRatio");
}

// Every counterparty field but KPP is present. The one unfound check is a warning, so the section
// is limited rather than missing and counts 5 of 6. Its only administrator action is that check's
// remediation.
TEST(ReadinessSections, OnlyAWarningMissingMakesTheSectionLimited) {
  const auto sections = build_readiness_sections({make_object(
      ObjectKind::catalog, "Catalog_Counterparties",
      {key_field("Ref_Key"), plain_field("Description"), plain_field("Code"), plain_field("INN")}, {},
      {"Ref_Key"})});
  const ReadinessSection& counterparties = section_of(sections, "counterparties");
  EXPECT_EQ(counterparties.status, ReadinessCheckStatus::limited);
  EXPECT_EQ(counterparties.summary, "Counterparties: found 5 of 6 checks.");
  EXPECT_EQ(
      counterparties.administrator_actions,
      std::vector<std::string>{
          "Expose the tax registration field or configure a manual rule for cases where it is absent."});
  const ReadinessCheck& kpp = check_of(sections, "counterparties.kpp");
  EXPECT_EQ(kpp.status, ReadinessCheckStatus::limited);
  EXPECT_EQ(kpp.severity, ReadinessSeverity::warning);
  // Not found on a published object: no matched object either.
  EXPECT_EQ(kpp.message, "The object is published, but this field was not found.");
  EXPECT_EQ(kpp.matched_object, std::nullopt);
}

// The counterparty check searches references first, so it takes the reference 'Counterparty' over
// the reference field 'Counterparty_Key', and its message still calls it a field. The number check
// searches fields first, so 'DocNumber' wins over the reference 'Number'.
TEST(ReadinessSections, PreferReferencesFlagPicksReferenceOrField) {
  const auto sections = build_readiness_sections({make_object(
      ObjectKind::document, "Document_GoodsReceipt",
      {key_field("Ref_Key"), reference_field("Counterparty_Key"), plain_field("DocNumber")},
      {{"Counterparty", "StandardODATA.Catalog_Counterparties"}, {"Number", "StandardODATA.Catalog_Numbers"}},
      {"Ref_Key"})});
  EXPECT_EQ(check_of(sections, "purchaseDocuments.counterparty").message, "Found field `Counterparty`.");
  EXPECT_EQ(check_of(sections, "purchaseDocuments.number").matched_field, "DocNumber");
}

// The payload needs a number, an amount and a date. Found fields are deduplicated and sorted, so
// 'DocNumberDate', which fills two roles, appears once after 'Amount'. Missing roles are named in
// lower case, number before amount, and leave matched_field empty.
TEST(ReadinessSections, MinimumPayloadListsFoundFieldsOnceOrTheMissingRoles) {
  struct Case {
    const char* shows;
    std::vector<MetadataField> fields;
    ReadinessCheckStatus status;
    std::string_view message;
    std::optional<std::string> matched_field;
  };
  const std::vector<Case> cases = {
      {"all three roles, sorted",
       {plain_field("Number"), plain_field("DocumentAmount"), plain_field("Date")},
       ReadinessCheckStatus::found,
       "Found required fields: Date, DocumentAmount, Number.",
       "Date, DocumentAmount, Number"},
      {"one field serves two roles",
       {plain_field("Amount"), plain_field("DocNumberDate")},
       ReadinessCheckStatus::found,
       "Found required fields: Amount, DocNumberDate.",
       "Amount, DocNumberDate"},
      {"no date-like member",
       {plain_field("Number"), plain_field("Amount")},
       ReadinessCheckStatus::missing,
       "The object is published, but required fields are missing: date.",
       std::nullopt},
      {"missing roles in table order",
       {plain_field("Date")},
       ReadinessCheckStatus::missing,
       "The object is published, but required fields are missing: number, amount.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case publishes one bare document as the purchase document, so only its fields vary.
    const auto sections =
        build_readiness_sections({make_object(ObjectKind::document, "Document_Invoice", c.fields)});
    const ReadinessCheck& check = check_of(sections, "draftWrite.minimumPayload");
    EXPECT_EQ(check.status, c.status) << c.shows;
    EXPECT_EQ(check.message, c.message) << c.shows;
    EXPECT_EQ(check.matched_field, c.matched_field) << c.shows;
  }
}

// The conversion check scans every object. A new match replaces the current one only when its
// resource name is byte-smaller, or equal with a byte-smaller field name. So 'Catalog_Items' beats
// 'Catalog_Units' because 'I' sorts before 'U', and on the shared 'Catalog_Units' 'Coefficient'
// beats 'Ratio'.
TEST(ReadinessSections, ConversionCoefficientPrefersTheSmallestResourceName) {
  struct Case {
    const char* shows;
    std::vector<MetadataObject> objects;
    std::optional<std::string> object, field;
  };
  const std::vector<Case> cases = {
      {"a later object with a smaller resource name replaces the first",
       {make_object(ObjectKind::catalog, "Catalog_Units", {plain_field("Ratio")}),
        make_object(ObjectKind::catalog, "Catalog_Items", {plain_field("ConversionRatio")})},
       "Catalog_Items",
       "ConversionRatio"},
      {"equal resource names: the smaller member name",
       {make_object(ObjectKind::catalog, "Catalog_Units", {plain_field("Ratio")}),
        make_object(ObjectKind::document, "Catalog_Units", {plain_field("Coefficient")})},
       "Catalog_Units",
       "Coefficient"},
      {"a larger resource name does not replace",
       {make_object(ObjectKind::catalog, "Catalog_Items", {plain_field("Ratio")}),
        make_object(ObjectKind::catalog, "Catalog_Units", {plain_field("ConversionRatio")})},
       "Catalog_Items",
       "Ratio"},
  };
  for (const auto& c : cases) {
    const auto sections = build_readiness_sections(c.objects);
    const ReadinessCheck& check = check_of(sections, "setupRequired.conversionCoefficient");
    EXPECT_EQ(check.matched_object, c.object) << c.shows;
    EXPECT_EQ(check.matched_field, c.field) << c.shows;
  }
  // With no candidate field, this setup check is limited rather than missing, in line with its
  // warning severity.
  const auto none = build_readiness_sections({make_object(ObjectKind::catalog, "Catalog_Items")});
  const ReadinessCheck& missing = check_of(none, "setupRequired.conversionCoefficient");
  EXPECT_EQ(missing.status, ReadinessCheckStatus::limited);
  EXPECT_EQ(missing.message, "No published field appears to expose this setup information.");
}

// A warning check is found or limited, never missing, and the loop below asserts for one sparse
// publication that every missing check is critical and every limited one is a warning. Here the
// unit is satisfied through a reference whose target type names Catalog_Units.
TEST(ReadinessSections, StatusAndSeverityGoTogether) {
  struct Case {
    const char* shows;
    std::vector<MetadataObject> objects;
    ReadinessCheckStatus status;
    ReadinessSeverity severity;
  };
  const std::vector<Case> cases = {
      {"warning check found",
       {make_object(ObjectKind::catalog, "Catalog_Items", {}, {{"Unit", "StandardODATA.Catalog_Units"}})},
       ReadinessCheckStatus::found,
       ReadinessSeverity::warning},
      {"warning check not found",
       {make_object(ObjectKind::catalog, "Catalog_Items")},
       ReadinessCheckStatus::limited,
       ReadinessSeverity::warning},
  };
  for (const auto& c : cases) {
    const auto sections = build_readiness_sections(c.objects);
    const ReadinessCheck& unit = check_of(sections, "nomenclature.unit");
    EXPECT_EQ(unit.status, c.status) << c.shows;
    EXPECT_EQ(unit.severity, c.severity) << c.shows;
  }
  const auto sections =
      build_readiness_sections({make_object(ObjectKind::catalog, "Catalog_Items", {plain_field("Code")})});
  EXPECT_EQ(check_of(sections, "nomenclature.code").severity, ReadinessSeverity::critical);
  for (const ReadinessSection& section : sections) {
    for (const ReadinessCheck& check : section.checks) {
      const bool mismatched =
          (check.status == ReadinessCheckStatus::missing && check.severity != ReadinessSeverity::critical) ||
          (check.status == ReadinessCheckStatus::limited && check.severity != ReadinessSeverity::warning);
      EXPECT_FALSE(mismatched) << check.code;
    }
  }
}

// Builds a not-found check with a chosen code and remediation and fixed other arguments, for the
// section-assembly test.
ReadinessCheck unfound(std::string code, std::string remediation) {
  return make_not_found_check(code, "label", false, "message", remediation);
}

TEST(BuildReadinessSection, AdministratorActionsAreSortedOnceAndOnlyForChecksNotFound) {
  ReadinessCheck found = check_published_object("s.found", "label", nullptr, "Zeta");
  found.status = ReadinessCheckStatus::found;  // a found check's remediation never becomes an action
  // The codes' order is not the actions' byte order, and the two equal actions are not neighbours in it.
  std::vector<ReadinessCheck> checks{unfound("s.c", "Publish B."), found, unfound("s.b", "Expose A."),
                                     unfound("s.a", "Publish B."), unfound("s.d", "publish b.")};
  // Administrator actions are the unfound checks' remediations, sorted by bytes and deduplicated
  // exactly. Since 'E' < 'P' < 'p', the case-differing 'publish b.' stays as its own action. The
  // checks come back sorted by code, with 's.found' last because 'f' sorts after 'd', and one
  // found check does not lift the section out of missing.
  const ReadinessSection section = build_readiness_section("s", "S", std::move(checks));
  EXPECT_EQ(section.administrator_actions,
            (std::vector<std::string>{"Expose A.", "Publish B.", "publish b."}));
  EXPECT_EQ(codes_of(section), (std::vector<std::string>{"s.a", "s.b", "s.c", "s.d", "s.found"}));
  EXPECT_EQ(section.summary, "S: found 1 of 5 checks.");
  EXPECT_EQ(section.status, ReadinessCheckStatus::missing);
}

// Severities are counted over a publication with no role objects, and std::map's operator[] starts
// each count at zero. Every check code must begin with its section's code and a dot.
TEST(ReadinessCatalogue, TwentyCriticalSixWarningsAndOneInfo) {
  const auto sections = build_readiness_sections({make_object(ObjectKind::catalog, "Catalog_Other")});
  std::map<ReadinessSeverity, int> counts;
  std::size_t total = 0;
  for (const ReadinessSection& section : sections) {
    total += section.checks.size();
    for (const ReadinessCheck& check : section.checks) {
      ++counts[check.severity];
      EXPECT_TRUE(check.code.starts_with(section.code + ".")) << check.code;
    }
  }
  EXPECT_EQ(total, 27u);
  EXPECT_EQ(counts[ReadinessSeverity::critical], 20);
  EXPECT_EQ(counts[ReadinessSeverity::warning], 6);
  EXPECT_EQ(counts[ReadinessSeverity::info], 1);
}

}  // namespace
}  // namespace velmorant
