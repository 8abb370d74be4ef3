#include "integrations/metadata/snapshot_reply_text.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <system_error>
#include <thread>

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

// While it lasts, every thread the process starts fails for want of a stack: the default stack size is
// set beyond any address space.
class ThreadsRefused {
 public:
  ThreadsRefused() {
    pthread_getattr_default_np(&saved_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, SIZE_MAX / 4);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsRefused() {
    pthread_setattr_default_np(&saved_);
    pthread_attr_destroy(&saved_);
  }
  ThreadsRefused(const ThreadsRefused&) = delete;
  ThreadsRefused& operator=(const ThreadsRefused&) = delete;

  static bool in_force() {
    try {
      std::thread([] {}).join();
      return false;
    } catch (const std::system_error&) {
      return true;
    }
  }

 private:
  pthread_attr_t saved_;
};

// A document large enough to be read in two parts and hashed in many slices, each on a thread of its
// own, gives the same reply when no thread can be had: both are done on the calling thread instead.
TEST(SnapshotReplyText, IsTheSameWhenNoThreadCanBeStarted) {
  const std::string document = testing::generated_edmx(std::size_t{5} << 20);
  const MetadataSource source{.endpoint = "http://host/",
                              .service_document_url = "http://host/",
                              .metadata_url = "http://host/$metadata",
                              .auth_ref = {},
                              .correlation_id = {}};
  auto with_threads = build_metadata_snapshot_reply(source, document, 0);
  ASSERT_TRUE(with_threads.has_value());
  std::expected<std::string, MetadataBuildFailure> without_threads;
  {
    const ThreadsRefused refused;
    if (!ThreadsRefused::in_force())
      GTEST_SKIP() << "threads still start with a stack beyond any address space";
    without_threads = build_metadata_snapshot_reply(source, document, 0);
  }
  ASSERT_TRUE(without_threads.has_value());
  EXPECT_EQ(*without_threads, *with_threads);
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
