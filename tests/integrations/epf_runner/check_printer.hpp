#pragma once

#include <ostream>

#include "integrations/epf_runner/preflight_checks.hpp"

namespace velmorant {

// Failed expectations show a check record as its JSON text.
inline void PrintTo(const EpfPreflightCheck& check, std::ostream* out) {
  *out << to_json_text(check);
}

}  // namespace velmorant
