#include "integrations/metadata/snapshot_reply_text.hpp"

#include <gtest/gtest.h>

#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "support/json_record.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

// The reply written straight from the model is the snapshot record's own text, byte for byte, in a
// buffer of exactly its size: for documents with and without warnings, with texts that need escapes or
// held entities, and for the real publications.
TEST(SnapshotReplyText, IsTheSnapshotsCompactTextInABufferOfExactlyItsSize) {
  struct Case {
    std::string what;
    std::string document;
  };
  std::vector<Case> cases = {
      {"generated catalogs, each with a warning", testing::generated_edmx(5000)},
      {"one published object",
       R"(<EntityType Name="T"/><EntitySet Name="Catalog_Items" EntityType="NS.T"/>)"},
      {"escapes and entities in every text",
       "<EntityType Name=\"Catalog_\\q&quot;\tx\x01\"><Key><PropertyRef Name='K\"&amp;'/></Key>"
       "<Property Name='K\"&amp;' Type=\" Collection(A&lt;\\&gt;) \" Nullable='FALSE'/>"
       "<NavigationProperty Name=\"N&#10;\" Type=\"NS.\x1f\"/></EntityType>"
       "<EntityType Name=\"X\"/><EntitySet Name=\"Document_&apos;\\\" EntityType=\"NS.X\"/>"},
      {"long enough to hash in several slices", testing::generated_edmx(3 << 20)},
  };
  auto documents = testing::edmx_documents();
  ASSERT_TRUE(documents.has_value()) << documents.error();
  for (const auto& path : *documents) {
    auto text = testing::read_whole_file(path);
    ASSERT_TRUE(text.has_value()) << text.error();
    cases.push_back({path.filename().string(), std::move(*text)});
  }
  const MetadataSource source{.endpoint = "http://host/odata/",
                              .service_document_url = "http://host/odata/",
                              .metadata_url = "http://host/odata/$metadata",
                              .auth_ref = std::string{"vault:\"x\""},
                              .correlation_id = std::nullopt};
  for (const Case& c : cases) {
    auto record = build_metadata_snapshot(source.endpoint, source.metadata_url, source.auth_ref,
                                          source.correlation_id, c.document, 1700000000123u);
    auto text = build_metadata_snapshot_reply(source, c.document, 1700000000123u);
    ASSERT_EQ(text.has_value(), record.has_value()) << c.what;
    if (!record) continue;  // a real document without objects
    EXPECT_EQ(*text, to_json_text(*record)) << c.what;
    EXPECT_EQ(text->capacity(), text->size()) << c.what << ": sized once, never grown";
  }
}

// Both forms fail alike, with the reader's failure or as empty metadata.
TEST(SnapshotReplyText, FailsAsTheRecordBuilderDoes) {
  const MetadataSource source{.endpoint = "http://host/",
                              .service_document_url = "http://host/",
                              .metadata_url = "http://host/$metadata",
                              .auth_ref = {},
                              .correlation_id = {}};
  for (std::string_view document :
       {"", "<a></b>", "<EntityType broken Name=\"A\"/>", "<EntityType Name=\"X\"/>"}) {
    auto record = build_metadata_snapshot(source.endpoint, source.metadata_url, {}, {}, document, 0);
    auto text = build_metadata_snapshot_reply(source, document, 0);
    ASSERT_FALSE(record.has_value()) << document;
    ASSERT_FALSE(text.has_value()) << document;
    EXPECT_EQ(text.error(), record.error()) << document;
  }
}

}  // namespace
}  // namespace velmorant
