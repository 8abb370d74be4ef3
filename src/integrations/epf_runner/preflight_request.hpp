#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "support/json_record.hpp"

namespace velmorant {

// The infobase a launch would target. Internally tagged by "kind": the variant's fields stand beside the
// tag in one object, or follow it in one array.
struct OneCInfobaseTarget {
  struct File {
    std::string path;
  };
  struct Server {
    std::string server;
    std::string infobase;
  };
  std::variant<File, Server> target;
};

// Texts are kept exactly as received; the checks decide what an empty or padded text means.
struct ExternalProcessingPreflightRequest {
  std::string one_c_executable_path;
  std::string external_processing_path;
  std::optional<std::string> expected_sha256;
  OneCInfobaseTarget infobase;
};

template <>
struct RecordDescription<OneCInfobaseTarget::File> {
  static constexpr std::string_view name = "variant OneCInfobaseTarget::File";
  static constexpr auto fields = std::tuple{required("path", &OneCInfobaseTarget::File::path)};
};

template <>
struct RecordDescription<OneCInfobaseTarget::Server> {
  static constexpr std::string_view name = "variant OneCInfobaseTarget::Server";
  static constexpr auto fields = std::tuple{required("server", &OneCInfobaseTarget::Server::server),
                                            required("infobase", &OneCInfobaseTarget::Server::infobase)};
};

template <>
struct JsonCodec<OneCInfobaseTarget> {
  static constexpr std::string_view expectation = "internally tagged enum OneCInfobaseTarget";
  static ReadResult read(const JsonValue& value, OneCInfobaseTarget& out);
};

template <>
struct RecordDescription<ExternalProcessingPreflightRequest> {
  static constexpr std::string_view name = "ExternalProcessingPreflightRequest";
  static constexpr auto fields = std::tuple{
      required("oneCExecutablePath", &ExternalProcessingPreflightRequest::one_c_executable_path),
      required("externalProcessingPath", &ExternalProcessingPreflightRequest::external_processing_path),
      optional("expectedSha256", &ExternalProcessingPreflightRequest::expected_sha256),
      required("infobase", &ExternalProcessingPreflightRequest::infobase)};
};

}  // namespace velmorant
