/*
 * Constant tables that drive the readiness report. build_readiness_sections walks
 * kReadinessSections in order and, within each section, every kReadinessCatalogue entry of that
 * section in array order, so reordering either array reorders the report. Each entry names a role
 * from kReadinessRoles, which resolve_readiness_roles turns into at most one snapshot object per
 * report, and a CheckBuilder that picks the check function. Alias lists feed the normal-form
 * matching of name_matching.hpp. They are written as lower-case ASCII without separators, and an
 * alias matches when it occurs anywhere in a normalized name. Each message pattern holds at most
 * one "{}", which the builders fill.
 */
#pragma once

// Every text and alias list of the readiness report in one place: the object roles, the 27 checks in the
// order they are built, the builders' messages, the limitation notes and the error remediations.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

using AliasList = std::span<const std::string_view>;

// ---- Object roles, each resolved once per report ----

// Where a check looks: one resolved role, or every object of the snapshot.
enum class CheckTarget { counterparty_object, nomenclature_object, purchase_document_object, all_objects };

// Objects are chosen by containment, not equality, so a catalog named Counterparties normalizes to
// counterparties and meets "counterparties" but not "counterparty", whose final y does not occur
// in the plural; that is why both forms are listed.
inline constexpr std::array<std::string_view, 8> kCounterpartyObjectAliases{
    "counterparty", "counterparties", "contractor", "contractors",
    "supplier",     "suppliers",      "partner",    "partners"};
// These aliases are matched only against catalogs, so "service" does not pull in a document such
// as one named ServicesReceipt. A catalog whose name holds both a counterparty and a nomenclature
// alias, say SupplierGoods, can be a candidate for both roles, because each role is searched on
// its own.
inline constexpr std::array<std::string_view, 10> kNomenclatureObjectAliases{
    "nomenclature", "inventory", "item",  "items",   "product",
    "products",     "good",      "goods", "service", "services"};
// A document qualifies when its resource name, or its name when there is none, contains one of
// these after normalization. For example, Document_GoodsReceipt normalizes to documentgoodsreceipt
// and meets "receipt".
inline constexpr std::array<std::string_view, 8> kPurchaseDocumentObjectAliases{
    "purchase",     "receipt",         "invoice",         "incoming",
    "goodsreceipt", "servicesreceipt", "purchaseinvoice", "supplierinvoice"};

// Binds a role to the object kind and alias list used to resolve it. An entry's index in
// kReadinessRoles is also the slot that ReadinessRoles::objects uses for that role, because
// object_for and resolve_readiness_roles both walk this array by position.
struct ReadinessRoleEntry {
  CheckTarget role;
  ObjectKind kind;
  // This list is searched by find_object_by_aliases, where the smallest matching resource name
  // wins, so adding an alias can change which object fills the role.
  AliasList aliases;
};

// The purchase document object is also the draft write target.
inline constexpr std::array<ReadinessRoleEntry, 3> kReadinessRoles{{
    {CheckTarget::counterparty_object, ObjectKind::catalog, kCounterpartyObjectAliases},
    {CheckTarget::nomenclature_object, ObjectKind::catalog, kNomenclatureObjectAliases},
    {CheckTarget::purchase_document_object, ObjectKind::document, kPurchaseDocumentObjectAliases},
}};

// ---- Alias lists of the field checks ----

inline constexpr std::array<std::string_view, 4> kNameAliases{"description", "name", "fullname", "title"};
// Field aliases go through find_member_by_aliases, where an exact normalized match beats
// containment. With this list, a field named Code wins over one named CodePrefix, which only
// contains "code".
inline constexpr std::array<std::string_view, 3> kCodeAliases{"code", "externalcode", "vendorcode"};
// TaxIdentifier normalizes to taxidentifier, which contains "taxid", so it is accepted by
// containment even though no alias equals it.
inline constexpr std::array<std::string_view, 4> kInnAliases{"inn", "taxid", "taxpayerid", "taxnumber"};
// The counterparties.kpp entry sets warning, so a miss on this list is reported as limited rather
// than missing.
inline constexpr std::array<std::string_view, 3> kKppAliases{"kpp", "taxregistration", "registrationreason"};
// Two checks use this list on the nomenclature object, nomenclature.unit and setupRequired.unit.
// Both prefer references, so with the same inputs they resolve the same member.
inline constexpr std::array<std::string_view, 5> kUnitAliases{"unit", "baseunit", "uom", "measure",
                                                              "measurement"};
inline constexpr std::array<std::string_view, 3> kNumberAliases{"number", "docnumber", "documentnumber"};
inline constexpr std::array<std::string_view, 3> kDateAliases{"date", "docdate", "documentdate"};
inline constexpr std::array<std::string_view, 4> kCounterpartyAliases{"counterparty", "contractor",
                                                                      "supplier", "partner"};
inline constexpr std::array<std::string_view, 3> kOrganizationAliases{"organization", "company",
                                                                      "legalentity"};
// Several amount-like fields can contain "amount". A field named Amount matches exactly and so
// beats AmountWithVAT, which only contains it.
inline constexpr std::array<std::string_view, 5> kAmountAliases{"amount", "total", "totalamount", "sum",
                                                                "totalsum"};
// Because "tax" is matched by containment, any purchase document field whose name holds it is a
// candidate whenever no field matches an alias exactly.
inline constexpr std::array<std::string_view, 4> kVatAliases{"vat", "tax", "taxamount", "vatamount"};
inline constexpr std::array<std::string_view, 3> kWarehouseAliases{"warehouse", "store", "stockroom"};
inline constexpr std::array<std::string_view, 3> kContractAliases{"contract", "agreement", "contractkey"};
// These aliases are searched over every object of the snapshot, not over a resolved role. A field
// named UnitRatio meets both this list and kUnitAliases.
inline constexpr std::array<std::string_view, 6> kConversionAliases{
    "conversion", "coefficient", "ratio", "uomratio", "unitratio", "conversioncoefficient"};

// ---- Sections, in report order ----

enum class ReadinessSectionId {
  counterparties,
  nomenclature,
  purchase_documents,
  draft_write,
  // Every catalogue entry of this section sets warning or uses the conversion builder, so a miss
  // here shows as limited, never as missing.
  setup_required
};

// code is the camelCase wire identifier and title the display text; both are handed to
// build_readiness_section together with the section's checks.
struct ReadinessSectionEntry {
  ReadinessSectionId id;
  std::string_view code;
  std::string_view title;
};

// Sections are built in this order. A section with no catalogue entry would still be passed to
// build_readiness_section, with an empty check list.
inline constexpr std::array<ReadinessSectionEntry, 5> kReadinessSections{{
    {ReadinessSectionId::counterparties, "counterparties", "Counterparties"},
    {ReadinessSectionId::nomenclature, "nomenclature", "Nomenclature"},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments", "Purchase Documents"},
    {ReadinessSectionId::draft_write, "draftWrite", "Draft Write Readiness"},
    {ReadinessSectionId::setup_required, "setupRequired", "Setup Required"},
}};

// ---- The check catalogue ----

enum class CheckBuilder {
  // Found when the role resolved to an object. A miss is always missing and critical, whatever the
  // entry's warning flag says.
  published_object,
  // Uses find_key_field and ignores the entry's aliases.
  key_field,
  // The only builder that uses aliases, prefer_references and warning together.
  aliased_field,
  // Checks the number, date and amount roles of kMinimumPayloadRoles; the entry's aliases are not
  // consulted.
  minimum_payload,
  // Always produces a found check with info severity, whatever the snapshot holds.
  permission_caveat,
  // Searches all objects instead of the entry's target, and reports at warning level whether it
  // hits or misses.
  conversion_coefficient,
};

// The designated initializers in kReadinessCatalogue must follow this member order, since C++
// requires designators in declaration order.
struct ReadinessCatalogueEntry {
  ReadinessSectionId section;
  std::string_view code;
  std::string_view label;
  CheckBuilder builder;
  CheckTarget target;
  // Read only by the aliased_field and conversion_coefficient builders.
  AliasList aliases = {};
  // Passed on only by the aliased_field builder; when true, references are searched before plain
  // fields.
  bool prefer_references = false;
  // For aliased_field, this turns a miss into limited and gives a hit warning severity. The other
  // builders fix the severity themselves.
  bool warning = false;
  // Copied into the check only when it is not found; found checks carry no remediation.
  std::optional<std::string_view> remediation;
};

// The sections hold 6, 5, 8, 4 and 4 entries. The declared size must equal the entry count: more
// entries fail to compile, while fewer leave value-initialized entries whose first enumerators
// would be built as extra counterparty checks with empty codes. The two draftWrite target entries
// resolve the same purchase document role as purchaseDocuments.object and purchaseDocuments.ref,
// so they succeed or fail together.
inline constexpr std::array<ReadinessCatalogueEntry, 27> kReadinessCatalogue{{
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.object",
     .label = "Counterparty catalog",
     .builder = CheckBuilder::published_object,
     .target = CheckTarget::counterparty_object,
     .remediation = "Publish the counterparty catalog through the standard OData interface."},
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.ref",
     .label = "Counterparty reference key",
     .builder = CheckBuilder::key_field,
     .target = CheckTarget::counterparty_object,
     .remediation = "Expose the reference key field for the counterparty catalog."},
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.name",
     .label = "Counterparty name",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::counterparty_object,
     .aliases = kNameAliases,
     .remediation = "Expose a counterparty name or description field."},
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.code",
     .label = "Counterparty code",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::counterparty_object,
     .aliases = kCodeAliases,
     .remediation = "Expose a stable counterparty code field."},
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.inn",
     .label = "Counterparty tax identifier",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::counterparty_object,
     .aliases = kInnAliases,
     .remediation = "Expose the counterparty tax identifier field used for exact matching."},
    {.section = ReadinessSectionId::counterparties,
     .code = "counterparties.kpp",
     .label = "Counterparty tax registration",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::counterparty_object,
     .aliases = kKppAliases,
     .warning = true,
     .remediation =
         "Expose the tax registration field or configure a manual rule for cases where it is absent."},

    {.section = ReadinessSectionId::nomenclature,
     .code = "nomenclature.object",
     .label = "Nomenclature catalog",
     .builder = CheckBuilder::published_object,
     .target = CheckTarget::nomenclature_object,
     .remediation = "Publish the nomenclature catalog through the standard OData interface."},
    {.section = ReadinessSectionId::nomenclature,
     .code = "nomenclature.ref",
     .label = "Nomenclature reference key",
     .builder = CheckBuilder::key_field,
     .target = CheckTarget::nomenclature_object,
     .remediation = "Expose the reference key field for the nomenclature catalog."},
    {.section = ReadinessSectionId::nomenclature,
     .code = "nomenclature.name",
     .label = "Nomenclature name",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::nomenclature_object,
     .aliases = kNameAliases,
     .remediation = "Expose a nomenclature name or description field."},
    {.section = ReadinessSectionId::nomenclature,
     .code = "nomenclature.code",
     .label = "Nomenclature code",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::nomenclature_object,
     .aliases = kCodeAliases,
     .remediation = "Expose a stable nomenclature code field."},
    {.section = ReadinessSectionId::nomenclature,
     .code = "nomenclature.unit",
     .label = "Nomenclature accounting unit",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::nomenclature_object,
     .aliases = kUnitAliases,
     .prefer_references = true,
     .warning = true,
     .remediation = "Publish the unit field or configure manual unit mapping before sending drafts."},

    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.object",
     .label = "Purchase document object",
     .builder = CheckBuilder::published_object,
     .target = CheckTarget::purchase_document_object,
     .remediation = "Publish a purchase or receipt document object through OData."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.ref",
     .label = "Purchase document reference key",
     .builder = CheckBuilder::key_field,
     .target = CheckTarget::purchase_document_object,
     .remediation = "Expose the reference key field for the purchase document object."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.number",
     .label = "Document number",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kNumberAliases,
     .remediation = "Expose the document number field."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.date",
     .label = "Document date",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kDateAliases,
     .remediation = "Expose the document date field."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.counterparty",
     .label = "Counterparty reference",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kCounterpartyAliases,
     .prefer_references = true,
     .remediation = "Expose the counterparty reference field for purchase documents."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.organization",
     .label = "Organization reference",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kOrganizationAliases,
     .prefer_references = true,
     .remediation = "Expose the organization reference field for purchase documents."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.amount",
     .label = "Document amount",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kAmountAliases,
     .remediation = "Expose the total amount field used by validation and duplicate checks."},
    {.section = ReadinessSectionId::purchase_documents,
     .code = "purchaseDocuments.vat",
     .label = "VAT amount",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kVatAliases,
     .remediation = "Expose the VAT or tax amount field used by validation."},

    {.section = ReadinessSectionId::draft_write,
     .code = "draftWrite.targetDocument",
     .label = "Draft target document",
     .builder = CheckBuilder::published_object,
     .target = CheckTarget::purchase_document_object,
     .remediation = "Publish the document object that will receive safe draft payloads."},
    {.section = ReadinessSectionId::draft_write,
     .code = "draftWrite.targetReference",
     .label = "Draft target reference key",
     .builder = CheckBuilder::key_field,
     .target = CheckTarget::purchase_document_object,
     .remediation = "Expose the target document reference key for idempotent draft reconciliation."},
    {.section = ReadinessSectionId::draft_write,
     .code = "draftWrite.minimumPayload",
     .label = "Minimum draft payload fields",
     .builder = CheckBuilder::minimum_payload,
     .target = CheckTarget::purchase_document_object,
     .remediation = "Expose number, date, and amount fields before draft planning can be trusted."},
    {.section = ReadinessSectionId::draft_write,
     .code = "draftWrite.permissionCaveat",
     .label = "Write permission caveat",
     .builder = CheckBuilder::permission_caveat,
     .target = CheckTarget::purchase_document_object,
     .remediation = std::nullopt},

    {.section = ReadinessSectionId::setup_required,
     .code = "setupRequired.warehouse",
     .label = "Warehouse reference",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kWarehouseAliases,
     .prefer_references = true,
     .warning = true,
     .remediation =
         "Expose the warehouse field or configure a default warehouse rule with an administrator."},
    {.section = ReadinessSectionId::setup_required,
     .code = "setupRequired.contract",
     .label = "Contract reference",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::purchase_document_object,
     .aliases = kContractAliases,
     .prefer_references = true,
     .warning = true,
     .remediation = "Expose the contract field or configure a contract selection rule."},
    {.section = ReadinessSectionId::setup_required,
     .code = "setupRequired.unit",
     .label = "Unit mapping source",
     .builder = CheckBuilder::aliased_field,
     .target = CheckTarget::nomenclature_object,
     .aliases = kUnitAliases,
     .prefer_references = true,
     .warning = true,
     .remediation = "Expose accounting units for nomenclature before automatic line matching is enabled."},
    {.section = ReadinessSectionId::setup_required,
     .code = "setupRequired.conversionCoefficient",
     .label = "Unit conversion coefficient",
     .builder = CheckBuilder::conversion_coefficient,
     .target = CheckTarget::all_objects,
     .aliases = kConversionAliases,
     .warning = true,
     .remediation =
         "Publish conversion coefficients or configure manual conversion rules for supplier units."},
}};

// The roles of the minimum payload check, in the order their misses are listed.
struct MinimumPayloadRole {
  // This is the name printed in the missing-fields message, not a field name.
  std::string_view role;
  // Searched in plain mode, so fields are tried before references.
  AliasList aliases;
};

// Example: a document with Number and Date fields but nothing amount-like gives "The object is
// published, but required fields are missing: amount."
inline constexpr std::array<MinimumPayloadRole, 3> kMinimumPayloadRoles{{
    {"number", kNumberAliases},
    {"date", kDateAliases},
    {"amount", kAmountAliases},
}};

// ---- Builder messages; "{}" stands for the matched resource name, name or list ----

namespace readiness_message {
// "{}" receives the object's resource name.
inline constexpr std::string_view kObjectFound = "Found published object `{}`.";
inline constexpr std::string_view kObjectAbsent =
    "The required object was not found in the published OData metadata.";
// "{}" receives the name returned by find_key_field.
inline constexpr std::string_view kKeyFound = "Found key field `{}`.";
inline constexpr std::string_view kKeyNotFound = "The object is published, but no key field was found.";
inline constexpr std::string_view kKeyParentAbsent =
    "The parent object is not available, so its key field cannot be verified.";
inline constexpr std::string_view kFieldFound = "Found field `{}`.";
// Used when the object resolved but find_member_by_aliases found nothing; kFieldParentAbsent
// covers the unresolved object.
inline constexpr std::string_view kFieldNotFound = "The object is published, but this field was not found.";
inline constexpr std::string_view kFieldParentAbsent =
    "The parent object is not available, so this field cannot be verified.";
// "{}" receives the found field names, sorted, de-duplicated and joined with ", ".
inline constexpr std::string_view kPayloadFound = "Found required fields: {}.";
// "{}" receives the missing role names in kMinimumPayloadRoles order.
inline constexpr std::string_view kPayloadMissing =
    "The object is published, but required fields are missing: {}.";
inline constexpr std::string_view kPayloadParentAbsent =
    "The parent object is not available, so draft payload fields cannot be verified.";
// Used only by the conversion check, whose miss is reported as limited.
inline constexpr std::string_view kConversionNotFound =
    "No published field appears to expose this setup information.";
// Set as the message of an always-found info check rather than as a remediation, so it appears in
// every report.
inline constexpr std::string_view kPermissionCaveat =
    "Metadata is sufficient only for planning. Actual draft creation permission still requires a separate "
    "execution or "
    "preflight check.";
}  // namespace readiness_message

// ---- Report texts ----

inline constexpr std::string_view kLimitationOdataOnly =
    "The report is based only on objects published through OData and accessible to the active credential "
    "context.";
inline constexpr std::string_view kLimitationPlanningOnly =
    "Draft write readiness means metadata is sufficient for planning; actual write permission still requires "
    "a "
    "separate execution or preflight check.";
inline constexpr std::string_view kLimitationSetupGaps =
    "Some setup gaps require administrator configuration before fully automated draft preparation.";

inline constexpr std::string_view kEmptySnapshotRemediation =
    "Run the OData metadata scan again and verify that the publication exposes accessible objects.";
inline constexpr std::string_view kSecretMaterialRemediation =
    "Provide only clean metadata snapshots. Store endpoints with credentials and tokens in secure storage, "
    "not in IPC "
    "payloads.";

// Tested in this order on an ASCII lower-case copy of each screened text.
inline constexpr std::array<std::string_view, 12> kReadinessSecretMarkers{
    "api_key", "authorization:", "bearer ",   "basic ", "secret=",      "usr=",
    "user=",   "pwd=",           "password=", "token=", "access_token", "connectionstring="};

}  // namespace velmorant
