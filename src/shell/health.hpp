/*
 * Declares the health check's reply and how it is written as a record: three required fields under
 * camel-case wire names.
 */
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "support/json_record.hpp"

namespace velmorant {

struct HealthReply {
  std::string status;
  std::string version;
  // Milliseconds since the Unix epoch, written under the name checkedAtUnixMs.
  u128 checked_at_unix_ms = 0;
};

template <>
struct RecordDescription<HealthReply> {
  static constexpr std::string_view name = "HealthReply";
  static constexpr auto fields =
      std::tuple{required("status", &HealthReply::status), required("version", &HealthReply::version),
                 required("checkedAtUnixMs", &HealthReply::checked_at_unix_ms)};
};

HealthReply health_reply(std::string_view version);

}  // namespace velmorant
