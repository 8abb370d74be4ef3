/*
 * Record types of the readiness report and their JSON descriptions. Each RecordDescription pairs a
 * member with its camelCase wire key, marking the std::optional members as optional.
 * EnumDescription lists the status and severity wire names in enumerator order. ReadinessSection
 * groups the ReadinessCheck values that the catalogue builders produce.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_record.hpp"

namespace velmorant {

// A check reports limited only when its entry asks for warning level and the item was not found.
enum class ReadinessCheckStatus { found, missing, limited };
enum class ReadinessSeverity { critical, warning, info };

template <>
struct EnumDescription<ReadinessCheckStatus> {
  static constexpr std::array<std::string_view, 3> wire_names{"found", "missing", "limited"};
};
template <>
struct EnumDescription<ReadinessSeverity> {
  static constexpr std::array<std::string_view, 3> wire_names{"critical", "warning", "info"};
};

// One finding of the readiness report: what a catalogue check looked for and what it found.
struct ReadinessCheck {
  std::string code;
  std::string label;
  // These value-initialize to found and critical, the first enumerators; every builder sets both
  // explicitly.
  ReadinessCheckStatus status{};
  ReadinessSeverity severity{};
  std::string message;
  // Set only on found checks whose object was resolved. On the minimum payload check,
  // matched_field holds a comma-joined list of field names.
  std::optional<std::string> matched_object;
  std::optional<std::string> matched_field;
  // Filled only for checks that were not found.
  std::optional<std::string> remediation;
};

template <>
struct RecordDescription<ReadinessCheck> {
  static constexpr std::string_view name = "ReadinessCheck";
  static constexpr auto fields = std::tuple{
      required("code", &ReadinessCheck::code),
      required("label", &ReadinessCheck::label),
      required("status", &ReadinessCheck::status),
      required("severity", &ReadinessCheck::severity),
      required("message", &ReadinessCheck::message),
      optional("matchedObject", &ReadinessCheck::matched_object),
      optional("matchedField", &ReadinessCheck::matched_field),
      optional("remediation", &ReadinessCheck::remediation),
  };
};

struct ReadinessSection {
  std::string code;
  std::string title;
  ReadinessCheckStatus status{};
  std::string summary;
  std::vector<ReadinessCheck> checks;
  std::vector<std::string> administrator_actions;
};

template <>
struct RecordDescription<ReadinessSection> {
  static constexpr std::string_view name = "ReadinessSection";
  static constexpr auto fields = std::tuple{
      required("code", &ReadinessSection::code),
      required("title", &ReadinessSection::title),
      required("status", &ReadinessSection::status),
      required("summary", &ReadinessSection::summary),
      required("checks", &ReadinessSection::checks),
      required("administratorActions", &ReadinessSection::administrator_actions),
  };
};

inline bool is_found(const ReadinessCheck& check) {
  return check.status == ReadinessCheckStatus::found;
}

}  // namespace velmorant
