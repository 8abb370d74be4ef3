#pragma once

#include <string>

#include "integrations/metadata/edmx_reader.hpp"
#include "integrations/metadata/entity_classification.hpp"
#include "integrations/metadata/metadata_snapshot.hpp"
#include "support/int128.hpp"

namespace velmorant {

// The scan's success reply, the snapshot's compact text, written once from the classified model (whose
// document must still be there) into a buffer of exactly its size, no record built. The schema hash is
// the digest of the objects' bytes where they lie in the reply, between "{" and "}" as the hash input
// has them; it and the snapshot id are written into their fixed-width places afterwards.
std::string metadata_snapshot_reply_text(const MetadataSource& source, u128 collected_at_unix_ms,
                                         const EdmxEntityModel& model, const ClassifiedModel& classified);

}  // namespace velmorant
