#pragma once

// Finding objects, fields and references by alias words rather than by exact 1C names. Both sides are
// reduced to a normal form first; every lookup has a fixed ranking, so a snapshot always gives the same
// match.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/readiness_report/readiness_catalogue.hpp"

namespace velmorant {

// Keeps only ASCII letters and digits, letters lower-cased; every other character is dropped.
std::string normalize_match_name(std::string_view text);

// The alias's normal form is not empty and occurs in the text's normal form.
bool contains_alias(std::string_view text, std::string_view alias);

// Some alias's normal form equals the name's normal form.
bool has_exact_alias(std::string_view name, AliasList aliases);

// The object of the kind whose resource name (or failing that, name) contains an alias; of several, the one
// with the smallest resource name, the earliest on a tie. Null when none matches.
const MetadataObject* find_object_by_aliases(const std::vector<MetadataObject>& objects, ObjectKind kind,
                                             AliasList aliases);

// plain: an alias in the name or the type name makes a candidate. reference: a field that is no reference
// becomes a candidate only through its type name.
enum class FieldMatchMode { plain, reference };

// An exact alias beats containment, then the smaller name wins, then the earlier field.
std::optional<std::string> find_field_by_aliases(const std::vector<MetadataField>& fields, AliasList aliases,
                                                 FieldMatchMode mode);

// The candidate (alias in its name or target type) with the smallest name, the earliest on a tie.
std::optional<std::string> find_reference_by_aliases(const std::vector<MetadataReference>& references,
                                                     AliasList aliases);

// References first (fields in reference mode as fallback) when prefer_references is set, otherwise fields
// in plain mode first and references as fallback.
std::optional<std::string> find_member_by_aliases(const MetadataObject& object, AliasList aliases,
                                                  bool prefer_references);

// The smallest key-like field name, else the smallest key text, else none.
std::optional<std::string> find_key_field(const MetadataObject& object);

}  // namespace velmorant
