#pragma once

#include <string>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// The scan's success reply, the snapshot's compact text, written into a buffer sized once: that text is
// about as long as the document it came from, and a buffer grown by doubling would briefly hold up to
// three times as much.
std::string metadata_snapshot_reply_text(const MetadataSnapshot& snapshot);

}  // namespace velmorant
