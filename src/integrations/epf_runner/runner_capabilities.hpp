#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/json_record.hpp"

namespace velmorant {

enum class IntegrationPath { odata, epf, thin_client, windows_com };

template <>
struct EnumDescription<IntegrationPath> {
  static constexpr std::array<std::string_view, 4> wire_names{"odata", "epf", "thin-client", "windows-com"};
};

struct RunnerCapability {
  IntegrationPath path{};
  bool available = false;
  std::optional<std::string> reason;
};

template <>
struct RecordDescription<RunnerCapability> {
  static constexpr std::string_view name = "RunnerCapability";
  static constexpr auto fields = std::tuple{required("path", &RunnerCapability::path),
                                            required("available", &RunnerCapability::available),
                                            optional("reason", &RunnerCapability::reason)};
};

// The four integration paths, all available, in a fixed order.
std::vector<RunnerCapability> list_runner_capabilities();

enum class BaseUrlError { empty, unsupported_scheme };

// Trims, drops trailing slashes and insists on a lower-case http:// or https:// prefix; nothing else.
std::expected<std::string, BaseUrlError> normalize_base_url(std::string_view text);

}  // namespace velmorant
