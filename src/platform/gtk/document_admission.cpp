#include "platform/gtk/document_admission.hpp"

#include <utility>

namespace velmorant {

void DocumentAdmission::begin(std::string token, bool admitted) {
  current_ = std::move(token);
  admitted_ = admitted;
}

bool DocumentAdmission::admits(std::string_view token) const {
  return admitted_ && !current_.empty() && current_ == token;
}

}  // namespace velmorant
