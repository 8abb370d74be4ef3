#pragma once

#include <string>
#include <string_view>

namespace velmorant {

// Which document of the window may reach the agent: the one the window shows now, and only while every load
// of the front end's address it made was judged to come from this user's own program. Once a load fails that,
// the document stays refused for the rest of its life. A load whose answer arrived owes a judgement, and
// no call is admitted while one is owed: loads that answer together share one judgement, taken before any
// call that follows them is answered.
class DocumentAdmission {
 public:
  // The window shows a new document, judged as it committed.
  void begin(std::string token, bool admitted);
  // A load of the document shown now was not judged to be this user's own.
  void refuse_current() { admitted_ = false; }
  // A load of the front end's address answered; it is judged with any others before the next call.
  void load_answered() { judgement_owed_ = true; }
  bool owes_judgement() const { return judgement_owed_; }
  // What the owed judgement found: whether only this user's own program holds the address.
  void judged(bool own);
  // Whether a call of the document `token` comes from the document shown now, still admitted.
  bool admits(std::string_view token) const;

 private:
  std::string current_;
  bool admitted_ = false;
  bool judgement_owed_ = false;
};

}  // namespace velmorant
