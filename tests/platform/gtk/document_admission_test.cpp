#include "platform/gtk/document_admission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

// One step the window takes: a document commits (judged), or a later load of the one shown is refused.
struct AdmissionStep {
  enum Kind { commit, refuse_load } kind;
  std::string token{};
  bool admitted_at_commit = true;
};

struct AdmissionCase {
  const char* name;
  std::vector<AdmissionStep> steps;
  std::string caller;
  bool admitted;
};

TEST(DocumentAdmissionTest, OnlyTheDocumentShownNowAndNeverRefusedReachesTheAgent) {
  using Step = AdmissionStep;
  const std::vector<AdmissionCase> cases = {
      {"admitted at its commit", {{Step::commit, "a"}}, "a", true},
      {"refused at its commit", {{Step::commit, "a", false}}, "a", false},
      {"a later load refused", {{Step::commit, "a"}, {Step::refuse_load}}, "a", false},
      {"a replaced document", {{Step::commit, "a"}, {Step::commit, "b"}}, "a", false},
      {"the document that replaced a refused one",
       {{Step::commit, "a"}, {Step::refuse_load}, {Step::commit, "b"}},
       "b",
       true},
      {"a refusal of the document before does not carry over",
       {{Step::commit, "a", false}, {Step::commit, "b"}},
       "b",
       true},
      {"a caller without a document", {{Step::commit, ""}}, "", false},
      {"nothing shown yet", {}, "", false},
  };
  for (const AdmissionCase& c : cases) {
    DocumentAdmission admission;
    for (const AdmissionStep& step : c.steps) {
      if (step.kind == AdmissionStep::commit) {
        admission.begin(step.token, step.admitted_at_commit);
      } else {
        admission.refuse_current();
      }
    }
    EXPECT_EQ(admission.admits(c.caller), c.admitted) << c.name;
  }
}

}  // namespace
}  // namespace velmorant
