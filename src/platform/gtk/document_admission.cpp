#include "platform/gtk/document_admission.hpp"

#include <utility>

namespace velmorant {

void DocumentAdmission::begin(std::string token, bool admitted) {
  current_ = std::move(token);
  admitted_ = admitted;
  judgement_owed_ = false;  // the commit's own judgement came after every load answered so far
}

void DocumentAdmission::judged(bool own) {
  judgement_owed_ = false;
  if (!own) admitted_ = false;
}

bool DocumentAdmission::admits(std::string_view token) const {
  return admitted_ && !judgement_owed_ && !current_.empty() && current_ == token;
}

}  // namespace velmorant
