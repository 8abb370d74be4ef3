/*
 * Turns the readiness catalogue into report sections for one metadata snapshot.
 * build_readiness_sections resolves the three role objects once. It then visits each section in
 * kReadinessSections order and builds that section's checks in catalogue order, while
 * build_catalogue_check hands each entry to the builder its CheckBuilder names. Every builder ends
 * in one of two calls: make_found_check records the matched object and field but no remediation,
 * and make_not_found_check records the remediation but no match.
 */
#include "integrations/readiness_report/readiness_checks.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "integrations/readiness_report/name_matching.hpp"
#include "integrations/readiness_report/readiness_section.hpp"

namespace velmorant {
namespace {

// Puts value where the message pattern holds "{}".
std::string fill_message(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  // Only the first "{}" is replaced; a pattern without one, such as kObjectAbsent, comes back
  // unchanged.
  if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::optional<std::string> copy_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Leaves remediation empty. A null object also leaves matched_object empty, which happens for the
// permission caveat when no purchase document was resolved.
ReadinessCheck make_found_check(std::string_view code, std::string_view label, ReadinessSeverity severity,
                                std::string message, const MetadataObject* object,
                                std::optional<std::string> matched_field) {
  ReadinessCheck check;
  check.code = std::string(code);
  check.label = std::string(label);
  check.status = ReadinessCheckStatus::found;
  check.severity = severity;
  check.message = std::move(message);
  if (object != nullptr) check.matched_object = object->resource_name;
  check.matched_field = std::move(matched_field);
  return check;
}

// Example: {"date", "amount"} gives "date, amount", and an empty list gives an empty string.
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

const MetadataObject* ReadinessRoles::object_for(CheckTarget role) const {
  for (std::size_t i = 0; i < kReadinessRoles.size(); ++i) {
    // This works only while ReadinessRoles::objects keeps its slots in kReadinessRoles order.
    // all_objects has no role entry, so it falls through to nullptr.
    if (kReadinessRoles[i].role == role) return objects[i];
  }
  return nullptr;
}

ReadinessRoles resolve_readiness_roles(const std::vector<MetadataObject>& objects) {
  ReadinessRoles roles;
  for (std::size_t i = 0; i < kReadinessRoles.size(); ++i) {
    // Each role is searched independently, so one catalog whose name holds aliases of two roles
    // can fill both slots.
    roles.objects[i] = find_object_by_aliases(objects, kReadinessRoles[i].kind, kReadinessRoles[i].aliases);
  }
  return roles;
}

ReadinessCheck make_not_found_check(std::string_view code, std::string_view label, bool warning,
                                    std::string_view message, std::optional<std::string_view> remediation) {
  ReadinessCheck check;
  check.code = std::string(code);
  check.label = std::string(label);
  // Example: the kpp check passes warning as true and becomes limited with warning severity; the
  // tax identifier check passes false and becomes missing with critical severity.
  check.status = warning ? ReadinessCheckStatus::limited : ReadinessCheckStatus::missing;
  check.severity = warning ? ReadinessSeverity::warning : ReadinessSeverity::critical;
  check.message = std::string(message);
  check.remediation = copy_text(remediation);
  return check;
}

ReadinessCheck check_published_object(std::string_view code, std::string_view label,
                                      const MetadataObject* object,
                                      std::optional<std::string_view> remediation) {
  if (object == nullptr) {
    // An absent object is always critical here because false is passed, even for a warning-flagged
    // entry.
    return make_not_found_check(code, label, false, readiness_message::kObjectAbsent, remediation);
  }
  return make_found_check(code, label, ReadinessSeverity::critical,
                          fill_message(readiness_message::kObjectFound, object->resource_name), object,
                          std::nullopt);
}

ReadinessCheck check_key_field(std::string_view code, std::string_view label, const MetadataObject* object,
                               std::optional<std::string_view> remediation) {
  if (object == nullptr) {
    return make_not_found_check(code, label, false, readiness_message::kKeyParentAbsent, remediation);
  }
  // Only find_key_field's own rules apply; the entry's aliases play no part.
  std::optional<std::string> key = find_key_field(*object);
  if (!key) return make_not_found_check(code, label, false, readiness_message::kKeyNotFound, remediation);
  std::string message = fill_message(readiness_message::kKeyFound, *key);
  return make_found_check(code, label, ReadinessSeverity::critical, std::move(message), object,
                          std::move(key));
}

ReadinessCheck check_aliased_field(std::string_view code, std::string_view label,
                                   const MetadataObject* object, AliasList aliases, bool prefer_references,
                                   bool warning, std::optional<std::string_view> remediation) {
  if (object == nullptr) {
    return make_not_found_check(code, label, warning, readiness_message::kFieldParentAbsent, remediation);
  }
  // prefer_references decides whether references or plain fields are tried first; the other kind
  // serves only as the fallback.
  std::optional<std::string> member = find_member_by_aliases(*object, aliases, prefer_references);
  if (!member)
    return make_not_found_check(code, label, warning, readiness_message::kFieldNotFound, remediation);
  // The warning flag also sets severity on success, so a found unit field still reports at warning
  // level.
  const ReadinessSeverity severity = warning ? ReadinessSeverity::warning : ReadinessSeverity::critical;
  std::string message = fill_message(readiness_message::kFieldFound, *member);
  return make_found_check(code, label, severity, std::move(message), object, std::move(member));
}

ReadinessCheck check_minimum_payload(const ReadinessCatalogueEntry& entry, const MetadataObject* object) {
  if (object == nullptr) {
    return make_not_found_check(entry.code, entry.label, false, readiness_message::kPayloadParentAbsent,
                                entry.remediation);
  }
  std::vector<std::string> found;
  std::vector<std::string> missing;
  // Each role is looked up in plain mode. Misses collect role names and hits collect field names.
  for (const MinimumPayloadRole& role : kMinimumPayloadRoles) {
    if (auto member = find_member_by_aliases(*object, role.aliases, false)) {
      found.push_back(std::move(*member));
    } else {
      missing.emplace_back(role.role);
    }
  }
  // A single missing role fails the whole check as missing and critical, and the message lists
  // every missing role.
  if (!missing.empty()) {
    return make_not_found_check(entry.code, entry.label, false,
                                fill_message(readiness_message::kPayloadMissing, join_names(missing)),
                                entry.remediation);
  }
  // One field may serve two roles; it is listed once.
  std::ranges::sort(found);
  // This relies on the sort above, because std::unique drops only adjacent duplicates.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::string joined = join_names(found);
  return make_found_check(entry.code, entry.label, ReadinessSeverity::critical,
                          fill_message(readiness_message::kPayloadFound, joined), object, joined);
}

ReadinessCheck check_permission_caveat(const ReadinessCatalogueEntry& entry, const MetadataObject* object) {
  // Always found with info severity, whether or not the purchase document resolved.
  return make_found_check(entry.code, entry.label, ReadinessSeverity::info,
                          std::string(readiness_message::kPermissionCaveat), object, std::nullopt);
}

ReadinessCheck check_conversion_coefficient(const ReadinessCatalogueEntry& entry,
                                            const std::vector<MetadataObject>& objects) {
  const MetadataObject* best_object = nullptr;
  std::optional<std::string> best_name;
  // Scans every object rather than a role object; both the miss below and the hit report at
  // warning level.
  for (const MetadataObject& object : objects) {
    std::optional<std::string> name = find_member_by_aliases(object, entry.aliases, false);
    if (!name) continue;
    // The smaller resource name wins, then the smaller field name. best_name is set whenever
    // best_object is, so the first test guards the dereference. Example: Catalog_A with Ratio
    // beats Catalog_B with Coefficient. The field tie-break matters only when two objects share a
    // resource name.
    const bool replaces = best_object == nullptr || object.resource_name < best_object->resource_name ||
                          (object.resource_name == best_object->resource_name && *name < *best_name);
    if (replaces) {
      best_object = &object;
      best_name = std::move(name);
    }
  }
  if (best_object == nullptr) {
    return make_not_found_check(entry.code, entry.label, true, readiness_message::kConversionNotFound,
                                entry.remediation);
  }
  return make_found_check(entry.code, entry.label, ReadinessSeverity::warning,
                          fill_message(readiness_message::kFieldFound, *best_name), best_object, best_name);
}

ReadinessCheck build_catalogue_check(const ReadinessCatalogueEntry& entry, const ReadinessRoles& roles,
                                     const std::vector<MetadataObject>& objects) {
  // For all_objects this is nullptr; only the conversion builder uses that target, and it ignores
  // this pointer.
  const MetadataObject* target = roles.object_for(entry.target);
  switch (entry.builder) {
    case CheckBuilder::published_object:
      return check_published_object(entry.code, entry.label, target, entry.remediation);
    case CheckBuilder::key_field:
      return check_key_field(entry.code, entry.label, target, entry.remediation);
    case CheckBuilder::aliased_field:
      return check_aliased_field(entry.code, entry.label, target, entry.aliases, entry.prefer_references,
                                 entry.warning, entry.remediation);
    case CheckBuilder::minimum_payload:
      return check_minimum_payload(entry, target);
    case CheckBuilder::permission_caveat:
      return check_permission_caveat(entry, target);
    case CheckBuilder::conversion_coefficient:
      return check_conversion_coefficient(entry, objects);
  }
  // Reached only if builder holds a value outside the enumerators, since every case returns.
  std::unreachable();
}

std::vector<ReadinessSection> build_readiness_sections(const std::vector<MetadataObject>& objects) {
  const ReadinessRoles roles = resolve_readiness_roles(objects);
  std::vector<ReadinessSection> sections;
  sections.reserve(kReadinessSections.size());
  for (const ReadinessSectionEntry& section : kReadinessSections) {
    std::vector<ReadinessCheck> checks;
    // Scans all 27 entries for each of the 5 sections. An entry whose section is not listed in
    // kReadinessSections is never built.
    for (const ReadinessCatalogueEntry& entry : kReadinessCatalogue) {
      if (entry.section == section.id) checks.push_back(build_catalogue_check(entry, roles, objects));
    }
    sections.push_back(build_readiness_section(section.code, section.title, std::move(checks)));
  }
  return sections;
}

}  // namespace velmorant
