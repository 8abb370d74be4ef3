/*
 * Matches alias lists against metadata names after folding both to lowercase ASCII letters and
 * digits, so "Ref_Key" and "refkey" compare equal. Each finder walks objects, fields or
 * references, normalises each candidate text into a reused scratch string and asks whether any
 * normalised alias occurs inside it. Ties go to the smallest name, so the result does not depend
 * on input order. Fields also prefer an exact name match. find_member_by_aliases decides whether
 * fields or references are tried first, and find_key_field falls back to the object's declared
 * keys.
 */
#include "integrations/readiness_report/name_matching.hpp"

#include <algorithm>
#include <array>

namespace velmorant {
namespace {

// Every byte of a multi-byte UTF-8 sequence is at least 0x80, so a byte-wise filter drops exactly the
// non-ASCII characters.
void normalize_into(std::string_view text, std::string& out) {
  // Cleared first so one scratch string serves every candidate. Letters are lowercased, digits
  // kept and all else dropped: "Ref_Key" gives "refkey".
  out.clear();
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
}

// The aliases of one lookup in normal form, so each candidate text is normalised once, not once per alias.
class NormalizedAliases {
 public:
  explicit NormalizedAliases(AliasList aliases) {
    forms_.reserve(aliases.size());
    for (std::string_view alias : aliases) forms_.push_back(normalize_match_name(alias));
  }

  bool contained_in(std::string_view normalized_text) const {
    return std::ranges::any_of(forms_, [&](const std::string& alias) {
      // An alias that normalises to nothing is skipped, since an empty string would be found in
      // every text.
      return !alias.empty() && normalized_text.find(alias) != std::string_view::npos;
    });
  }

  bool equals(std::string_view normalized_name) const {
    return std::ranges::any_of(forms_, [&](const std::string& alias) { return alias == normalized_name; });
  }

 private:
  std::vector<std::string> forms_;
};

// Matched by containment, not equality, so "Width" (normalised "width") qualifies through "id".
constexpr std::array<std::string_view, 4> kKeyLikeAliases{"ref", "refkey", "reference", "id"};

bool is_named_key(const MetadataField& field, const std::vector<std::string>& keys) {
  return std::ranges::find(keys, field.name) != keys.end();
}

}  // namespace

std::string normalize_match_name(std::string_view text) {
  std::string out;
  normalize_into(text, out);
  return out;
}

bool contains_alias(std::string_view text, std::string_view alias) {
  const std::string normalized_alias = normalize_match_name(alias);
  // As in contained_in, an alias with no letters or digits matches nothing.
  if (normalized_alias.empty()) return false;
  return normalize_match_name(text).find(normalized_alias) != std::string::npos;
}

bool has_exact_alias(std::string_view name, AliasList aliases) {
  return NormalizedAliases(aliases).equals(normalize_match_name(name));
}

const MetadataObject* find_object_by_aliases(const std::vector<MetadataObject>& objects, ObjectKind kind,
                                             AliasList aliases) {
  const NormalizedAliases normalized(aliases);
  std::string scratch;
  const MetadataObject* winner = nullptr;
  for (const MetadataObject& object : objects) {
    if (object.object_kind != kind) continue;
    // The resource name is tried first and the object's name only when it fails; either makes the
    // object a candidate.
    normalize_into(object.resource_name, scratch);
    bool matches = normalized.contained_in(scratch);
    if (!matches) {
      normalize_into(object.name, scratch);
      matches = normalized.contained_in(scratch);
    }
    // The strict "<" keeps the earlier of two objects with equal resource names.
    if (matches && (winner == nullptr || object.resource_name < winner->resource_name)) winner = &object;
  }
  return winner;
}

std::optional<std::string> find_field_by_aliases(const std::vector<MetadataField>& fields, AliasList aliases,
                                                 FieldMatchMode mode) {
  const NormalizedAliases normalized(aliases);
  std::string name_form;
  std::string type_form;
  const MetadataField* winner = nullptr;
  bool winner_exact = false;
  for (const MetadataField& field : fields) {
    normalize_into(field.name, name_form);
    // In reference mode a field's name counts only for reference fields; the type name is checked
    // in both modes.
    const bool name_counts = mode == FieldMatchMode::plain || field.is_reference;
    bool candidate = name_counts && normalized.contained_in(name_form);
    if (!candidate) {
      normalize_into(field.type_name, type_form);
      candidate = normalized.contained_in(type_form);
    }
    if (!candidate) continue;
    // Exactness is judged on the normalised name in every mode, even when the type name made the
    // match.
    const bool exact = normalized.equals(name_form);
    // An exact match outranks a contained one before names are compared. With alias "account",
    // "Account" beats "AAccount" although "AAccount" sorts first.
    const bool beats =
        winner == nullptr || (exact && !winner_exact) || (exact == winner_exact && field.name < winner->name);
    if (beats) {
      winner = &field;
      winner_exact = exact;
    }
  }
  if (winner == nullptr) return std::nullopt;
  return winner->name;
}

std::optional<std::string> find_reference_by_aliases(const std::vector<MetadataReference>& references,
                                                     AliasList aliases) {
  const NormalizedAliases normalized(aliases);
  std::string scratch;
  const MetadataReference* winner = nullptr;
  for (const MetadataReference& reference : references) {
    normalize_into(reference.name, scratch);
    bool candidate = normalized.contained_in(scratch);
    if (!candidate) {
      normalize_into(reference.target_type, scratch);
      candidate = normalized.contained_in(scratch);
    }
    if (candidate && (winner == nullptr || reference.name < winner->name)) winner = &reference;
  }
  if (winner == nullptr) return std::nullopt;
  return winner->name;
}

std::optional<std::string> find_member_by_aliases(const MetadataObject& object, AliasList aliases,
                                                  bool prefer_references) {
  // With prefer_references, references are searched first and fields only in reference mode.
  // Otherwise fields are searched in plain mode, then references.
  if (prefer_references) {
    if (auto reference = find_reference_by_aliases(object.references, aliases)) return reference;
    return find_field_by_aliases(object.fields, aliases, FieldMatchMode::reference);
  }
  if (auto field = find_field_by_aliases(object.fields, aliases, FieldMatchMode::plain)) return field;
  return find_reference_by_aliases(object.references, aliases);
}

std::optional<std::string> find_key_field(const MetadataObject& object) {
  const NormalizedAliases key_like(kKeyLikeAliases);
  std::string scratch;
  const MetadataField* winner = nullptr;
  for (const MetadataField& field : object.fields) {
    // The declared key list is compared with the raw field name, not the normalised form.
    bool qualifies = field.is_key || is_named_key(field, object.keys);
    if (!qualifies) {
      normalize_into(field.name, scratch);
      qualifies = key_like.contained_in(scratch);
    }
    if (qualifies && (winner == nullptr || field.name < winner->name)) winner = &field;
  }
  if (winner != nullptr) return winner->name;
  // When no field qualifies, the smallest declared key name is returned even if no field carries
  // it.
  if (object.keys.empty()) return std::nullopt;
  return *std::ranges::min_element(object.keys);
}

}  // namespace velmorant
