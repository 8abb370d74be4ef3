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

inline constexpr std::array<std::string_view, 8> kCounterpartyObjectAliases{
    "counterparty", "counterparties", "contractor", "contractors",
    "supplier",     "suppliers",      "partner",    "partners"};
inline constexpr std::array<std::string_view, 10> kNomenclatureObjectAliases{
    "nomenclature", "inventory", "item",  "items",   "product",
    "products",     "good",      "goods", "service", "services"};
inline constexpr std::array<std::string_view, 8> kPurchaseDocumentObjectAliases{
    "purchase",     "receipt",         "invoice",         "incoming",
    "goodsreceipt", "servicesreceipt", "purchaseinvoice", "supplierinvoice"};

struct ReadinessRoleEntry {
  CheckTarget role;
  ObjectKind kind;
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
inline constexpr std::array<std::string_view, 3> kCodeAliases{"code", "externalcode", "vendorcode"};
inline constexpr std::array<std::string_view, 4> kInnAliases{"inn", "taxid", "taxpayerid", "taxnumber"};
inline constexpr std::array<std::string_view, 3> kKppAliases{"kpp", "taxregistration", "registrationreason"};
inline constexpr std::array<std::string_view, 5> kUnitAliases{"unit", "baseunit", "uom", "measure",
                                                              "measurement"};
inline constexpr std::array<std::string_view, 3> kNumberAliases{"number", "docnumber", "documentnumber"};
inline constexpr std::array<std::string_view, 3> kDateAliases{"date", "docdate", "documentdate"};
inline constexpr std::array<std::string_view, 4> kCounterpartyAliases{"counterparty", "contractor",
                                                                      "supplier", "partner"};
inline constexpr std::array<std::string_view, 3> kOrganizationAliases{"organization", "company",
                                                                      "legalentity"};
inline constexpr std::array<std::string_view, 5> kAmountAliases{"amount", "total", "totalamount", "sum",
                                                                "totalsum"};
inline constexpr std::array<std::string_view, 4> kVatAliases{"vat", "tax", "taxamount", "vatamount"};
inline constexpr std::array<std::string_view, 3> kWarehouseAliases{"warehouse", "store", "stockroom"};
inline constexpr std::array<std::string_view, 3> kContractAliases{"contract", "agreement", "contractkey"};
inline constexpr std::array<std::string_view, 6> kConversionAliases{
    "conversion", "coefficient", "ratio", "uomratio", "unitratio", "conversioncoefficient"};

// ---- Sections, in report order ----

enum class ReadinessSectionId {
  counterparties,
  nomenclature,
  purchase_documents,
  draft_write,
  setup_required
};

struct ReadinessSectionEntry {
  ReadinessSectionId id;
  std::string_view code;
  std::string_view title;
};

inline constexpr std::array<ReadinessSectionEntry, 5> kReadinessSections{{
    {ReadinessSectionId::counterparties, "counterparties", "Counterparties"},
    {ReadinessSectionId::nomenclature, "nomenclature", "Nomenclature"},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments", "Purchase Documents"},
    {ReadinessSectionId::draft_write, "draftWrite", "Draft Write Readiness"},
    {ReadinessSectionId::setup_required, "setupRequired", "Setup Required"},
}};

// ---- The check catalogue ----

enum class CheckBuilder {
  published_object,
  key_field,
  aliased_field,
  minimum_payload,
  permission_caveat,
  conversion_coefficient,
};

struct ReadinessCatalogueEntry {
  ReadinessSectionId section;
  std::string_view code;
  std::string_view label;
  CheckBuilder builder;
  CheckTarget target;
  AliasList aliases;
  bool prefer_references;
  bool warning;
  std::optional<std::string_view> remediation;
};

inline constexpr std::array<ReadinessCatalogueEntry, 27> kReadinessCatalogue{{
    {ReadinessSectionId::counterparties,
     "counterparties.object",
     "Counterparty catalog",
     CheckBuilder::published_object,
     CheckTarget::counterparty_object,
     {},
     false,
     false,
     "Publish the counterparty catalog through the standard OData interface."},
    {ReadinessSectionId::counterparties,
     "counterparties.ref",
     "Counterparty reference key",
     CheckBuilder::key_field,
     CheckTarget::counterparty_object,
     {},
     false,
     false,
     "Expose the reference key field for the counterparty catalog."},
    {ReadinessSectionId::counterparties, "counterparties.name", "Counterparty name",
     CheckBuilder::aliased_field, CheckTarget::counterparty_object, kNameAliases, false, false,
     "Expose a counterparty name or description field."},
    {ReadinessSectionId::counterparties, "counterparties.code", "Counterparty code",
     CheckBuilder::aliased_field, CheckTarget::counterparty_object, kCodeAliases, false, false,
     "Expose a stable counterparty code field."},
    {ReadinessSectionId::counterparties, "counterparties.inn", "Counterparty tax identifier",
     CheckBuilder::aliased_field, CheckTarget::counterparty_object, kInnAliases, false, false,
     "Expose the counterparty tax identifier field used for exact matching."},
    {ReadinessSectionId::counterparties, "counterparties.kpp", "Counterparty tax registration",
     CheckBuilder::aliased_field, CheckTarget::counterparty_object, kKppAliases, false, true,
     "Expose the tax registration field or configure a manual rule for cases where it is absent."},

    {ReadinessSectionId::nomenclature,
     "nomenclature.object",
     "Nomenclature catalog",
     CheckBuilder::published_object,
     CheckTarget::nomenclature_object,
     {},
     false,
     false,
     "Publish the nomenclature catalog through the standard OData interface."},
    {ReadinessSectionId::nomenclature,
     "nomenclature.ref",
     "Nomenclature reference key",
     CheckBuilder::key_field,
     CheckTarget::nomenclature_object,
     {},
     false,
     false,
     "Expose the reference key field for the nomenclature catalog."},
    {ReadinessSectionId::nomenclature, "nomenclature.name", "Nomenclature name", CheckBuilder::aliased_field,
     CheckTarget::nomenclature_object, kNameAliases, false, false,
     "Expose a nomenclature name or description field."},
    {ReadinessSectionId::nomenclature, "nomenclature.code", "Nomenclature code", CheckBuilder::aliased_field,
     CheckTarget::nomenclature_object, kCodeAliases, false, false,
     "Expose a stable nomenclature code field."},
    {ReadinessSectionId::nomenclature, "nomenclature.unit", "Nomenclature accounting unit",
     CheckBuilder::aliased_field, CheckTarget::nomenclature_object, kUnitAliases, true, true,
     "Publish the unit field or configure manual unit mapping before sending drafts."},

    {ReadinessSectionId::purchase_documents,
     "purchaseDocuments.object",
     "Purchase document object",
     CheckBuilder::published_object,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     "Publish a purchase or receipt document object through OData."},
    {ReadinessSectionId::purchase_documents,
     "purchaseDocuments.ref",
     "Purchase document reference key",
     CheckBuilder::key_field,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     "Expose the reference key field for the purchase document object."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.number", "Document number",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kNumberAliases, false, false,
     "Expose the document number field."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.date", "Document date",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kDateAliases, false, false,
     "Expose the document date field."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.counterparty", "Counterparty reference",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kCounterpartyAliases, true, false,
     "Expose the counterparty reference field for purchase documents."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.organization", "Organization reference",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kOrganizationAliases, true, false,
     "Expose the organization reference field for purchase documents."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.amount", "Document amount",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kAmountAliases, false, false,
     "Expose the total amount field used by validation and duplicate checks."},
    {ReadinessSectionId::purchase_documents, "purchaseDocuments.vat", "VAT amount",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kVatAliases, false, false,
     "Expose the VAT or tax amount field used by validation."},

    {ReadinessSectionId::draft_write,
     "draftWrite.targetDocument",
     "Draft target document",
     CheckBuilder::published_object,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     "Publish the document object that will receive safe draft payloads."},
    {ReadinessSectionId::draft_write,
     "draftWrite.targetReference",
     "Draft target reference key",
     CheckBuilder::key_field,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     "Expose the target document reference key for idempotent draft reconciliation."},
    {ReadinessSectionId::draft_write,
     "draftWrite.minimumPayload",
     "Minimum draft payload fields",
     CheckBuilder::minimum_payload,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     "Expose number, date, and amount fields before draft planning can be trusted."},
    {ReadinessSectionId::draft_write,
     "draftWrite.permissionCaveat",
     "Write permission caveat",
     CheckBuilder::permission_caveat,
     CheckTarget::purchase_document_object,
     {},
     false,
     false,
     std::nullopt},

    {ReadinessSectionId::setup_required, "setupRequired.warehouse", "Warehouse reference",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kWarehouseAliases, true, true,
     "Expose the warehouse field or configure a default warehouse rule with an administrator."},
    {ReadinessSectionId::setup_required, "setupRequired.contract", "Contract reference",
     CheckBuilder::aliased_field, CheckTarget::purchase_document_object, kContractAliases, true, true,
     "Expose the contract field or configure a contract selection rule."},
    {ReadinessSectionId::setup_required, "setupRequired.unit", "Unit mapping source",
     CheckBuilder::aliased_field, CheckTarget::nomenclature_object, kUnitAliases, true, true,
     "Expose accounting units for nomenclature before automatic line matching is enabled."},
    {ReadinessSectionId::setup_required, "setupRequired.conversionCoefficient", "Unit conversion coefficient",
     CheckBuilder::conversion_coefficient, CheckTarget::all_objects, kConversionAliases, false, true,
     "Publish conversion coefficients or configure manual conversion rules for supplier units."},
}};

// The roles of the minimum payload check, in the order their misses are listed.
struct MinimumPayloadRole {
  std::string_view role;
  AliasList aliases;
};

inline constexpr std::array<MinimumPayloadRole, 3> kMinimumPayloadRoles{{
    {"number", kNumberAliases},
    {"date", kDateAliases},
    {"amount", kAmountAliases},
}};

// ---- Builder messages; "{}" stands for the matched resource name, name or list ----

namespace readiness_message {
inline constexpr std::string_view kObjectFound = "Found published object `{}`.";
inline constexpr std::string_view kObjectAbsent =
    "The required object was not found in the published OData metadata.";
inline constexpr std::string_view kKeyFound = "Found key field `{}`.";
inline constexpr std::string_view kKeyNotFound = "The object is published, but no key field was found.";
inline constexpr std::string_view kKeyParentAbsent =
    "The parent object is not available, so its key field cannot be verified.";
inline constexpr std::string_view kFieldFound = "Found field `{}`.";
inline constexpr std::string_view kFieldNotFound = "The object is published, but this field was not found.";
inline constexpr std::string_view kFieldParentAbsent =
    "The parent object is not available, so this field cannot be verified.";
inline constexpr std::string_view kPayloadFound = "Found required fields: {}.";
inline constexpr std::string_view kPayloadMissing =
    "The object is published, but required fields are missing: {}.";
inline constexpr std::string_view kPayloadParentAbsent =
    "The parent object is not available, so draft payload fields cannot be verified.";
inline constexpr std::string_view kConversionNotFound =
    "No published field appears to expose this setup information.";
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
inline constexpr std::array<std::string_view, 12> readiness_secret_markers{
    "api_key", "authorization:", "bearer ",   "basic ", "secret=",      "usr=",
    "user=",   "pwd=",           "password=", "token=", "access_token", "connectionstring="};

}  // namespace velmorant
