#pragma once

#include <string>

#include "integrations/metadata/metadata_snapshot.hpp"

namespace velmorant {

// The scan's success reply, the snapshot's compact text, written into a buffer sized once: that text is
// about as long as the document it came from, and a buffer grown by doubling would briefly hold up to
// three times as much. The snapshot is taken over and its records are let go as their text is written,
// so the records and the whole reply never sit in memory side by side.
std::string metadata_snapshot_reply_text(MetadataSnapshot snapshot);

}  // namespace velmorant
