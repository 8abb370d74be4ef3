// $metadata text (as the scan hands it on: valid UTF-8) through the EDMX reader and snapshot assembly.
// Attributes that the reader read together with their tag are those that a lookup reads lazily, and the
// reader's open elements are its start tags not yet ended.
// A built snapshot is the same on a second build, the reply written straight from the model is its text
// byte for byte (or fails alike), and that text read back as the page would hand it gives an equal
// snapshot that writes the same text again. Read in two parts at once, the text gives what one pass gives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/entity_classification.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "integrations/metadata/snapshot_reply_text.hpp"
#include "integrations/metadata/xml_pull_reader.hpp"
#include "support/json_parse.hpp"
#include "support/text.hpp"

namespace {

// A tag whose attributes the reader read with it answers every lookup as the same tag read lazily does.
void check_attributes_read_with_their_tags(std::string_view text) {
  velmorant::XmlPullReader reader(text);
  for (auto event = reader.next(); event && event->kind != velmorant::XmlEventKind::end_of_input;
       event = reader.next()) {
    const velmorant::XmlTag& tag = event->tag;
    if (!tag.all_attributes_read) continue;
    const velmorant::XmlTag lazy{.name = tag.name,
                                 .attributes = tag.attributes,
                                 .local_name = tag.local_name,
                                 .read_attributes = {},
                                 .all_attributes_read = false};
    for (std::string_view wanted : {"Name", "Type", "Nullable", "EntityType", ""}) {
      const auto read = velmorant::read_xml_attribute(tag, wanted);
      const auto looked_up = velmorant::read_xml_attribute(lazy, wanted);
      if (read.has_value() != looked_up.has_value() || (read && *read != *looked_up)) std::abort();
    }
  }
}

// The reader's open elements are those of its start tags not yet ended, by the names the tags gave: an
// end tag it takes closes the innermost of them, and it tells their depth and innermost names alike.
void check_open_elements(std::string_view text) {
  velmorant::XmlPullReader reader(text);
  std::vector<std::string_view> open;
  for (auto event = reader.next(); event && event->kind != velmorant::XmlEventKind::end_of_input;
       event = reader.next()) {
    if (event->kind == velmorant::XmlEventKind::start_tag) open.push_back(event->tag.name);
    if (event->kind == velmorant::XmlEventKind::end_tag) {
      if (open.empty() || open.back() != event->tag.name) std::abort();
      open.pop_back();
    }
    if (reader.open_depth() != open.size()) std::abort();
    const std::vector<std::string_view> innermost = reader.innermost_open_elements(3);
    if (!std::equal(innermost.begin(), innermost.end(), open.rbegin(),
                    open.rbegin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, open.size()))) ||
        innermost.size() != std::min<std::size_t>(3, open.size()))
      std::abort();
  }
}

// Read in two parts at once, split anywhere, the text gives what one pass gives: the same failure, or
// the same entity types and sets and the same reply.
void check_reading_in_two_parts(std::string_view text, std::uint64_t collected_at) {
  const velmorant::MetadataSource source = velmorant::scanned_metadata_source(
      "https://host.example/odata/", "https://host.example/odata/$metadata", std::nullopt, std::nullopt);
  struct Outcome {
    std::size_t entity_types = 0;
    std::size_t entity_sets = 0;
    std::string reply;
    bool operator==(const Outcome&) const = default;
  };
  auto outcome_of = [&](std::size_t split) -> std::expected<Outcome, velmorant::MetadataBuildFailure> {
    auto model = velmorant::read_entity_model_split(text, split);
    if (!model) return std::unexpected(model.error());
    Outcome outcome{model->entity_types.size(), model->entity_sets.size(), {}};
    const velmorant::ClassifiedModel classified = velmorant::classify_entity_types(*model);
    outcome.reply = velmorant::metadata_snapshot_reply_text(source, collected_at, *model, classified);
    return outcome;
  };
  // One split per input (a thread costs much under the sanitizers), before the tag from the place that
  // the first byte picks on, so the fuzzer steers it.
  if (text.empty()) return;
  const std::size_t split = text.find('<', text.size() * static_cast<unsigned char>(text[0]) / 256);
  if (split == std::string_view::npos) return;
  if (outcome_of(split) != outcome_of(std::string_view::npos)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!velmorant::is_valid_utf8(text)) return 0;
  (void)velmorant::read_entity_model(text);
  check_attributes_read_with_their_tags(text);
  check_open_elements(text);
  check_reading_in_two_parts(text, 1700000000000);

  auto build = [&] {
    return velmorant::build_metadata_snapshot("https://host.example/odata/",
                                              "https://host.example/odata/$metadata", std::nullopt,
                                              std::string("corr"), text, 1700000000000);
  };
  auto snapshot = build();
  auto second = build();
  const velmorant::MetadataSource source{.endpoint = "https://host.example/odata/",
                                         .service_document_url = "https://host.example/odata/",
                                         .metadata_url = "https://host.example/odata/$metadata",
                                         .auth_ref = std::nullopt,
                                         .correlation_id = std::string("corr")};
  auto direct = velmorant::build_metadata_snapshot_reply(source, text, 1700000000000);
  if (direct.has_value() != snapshot.has_value()) std::abort();
  if (snapshot.has_value() != second.has_value()) std::abort();
  if (!snapshot) {
    if (snapshot.error() != second.error() || direct.error() != snapshot.error()) std::abort();
    return 0;
  }
  if (*snapshot != *second) std::abort();

  const std::string reply = velmorant::write_metadata_snapshot(*snapshot);
  if (*direct != reply) std::abort();
  auto value = velmorant::parse_json(reply);
  if (!value) std::abort();
  auto read_back = velmorant::read_metadata_snapshot(*value);
  if (!read_back || *read_back != *snapshot) std::abort();
  if (velmorant::write_metadata_snapshot(*read_back) != reply) std::abort();
  return 0;
}
