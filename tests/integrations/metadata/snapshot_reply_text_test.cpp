#include "integrations/metadata/snapshot_reply_text.hpp"

#include <gtest/gtest.h>

#include "integrations/metadata/metadata_snapshot_builder.hpp"
#include "support/json_record.hpp"
#include "testing/generated_edmx.hpp"

namespace velmorant {
namespace {

TEST(SnapshotReplyText, TheSnapshotsCompactTextInABufferOfExactlyItsSize) {
  auto built =
      build_metadata_snapshot("http://host/odata/", "http://host/odata/$metadata", std::string{"vault:\"x\""},
                              std::nullopt, testing::generated_edmx(5000), 1700000000123u);
  ASSERT_TRUE(built.has_value());
  MetadataSnapshot no_warnings = *built;
  no_warnings.warnings.clear();
  MetadataSnapshot one_object = no_warnings;
  one_object.objects.resize(1);
  MetadataSnapshot nothing = one_object;
  nothing.objects.clear();
  MetadataSnapshot only_warnings = *built;
  only_warnings.objects.clear();
  // Long enough that records are given back while the text is written.
  auto large = build_metadata_snapshot("http://host/odata/", "http://host/odata/$metadata", std::nullopt,
                                       std::nullopt, testing::generated_edmx(3 << 20), 0);
  ASSERT_TRUE(large.has_value());

  for (const MetadataSnapshot* snapshot :
       {&*built, &no_warnings, &one_object, &nothing, &only_warnings, &*large}) {
    const std::string text = metadata_snapshot_reply_text(*snapshot);
    EXPECT_EQ(text, to_json_text(*snapshot));
    EXPECT_EQ(text.capacity(), std::max<std::size_t>(text.size(), 15)) << "sized once, never grown";
  }
}

}  // namespace
}  // namespace velmorant
