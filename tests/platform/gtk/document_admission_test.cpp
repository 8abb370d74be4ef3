/*
 * Drives a DocumentAdmission through scripted sequences of commits, refused loads, answered loads
 * and judgements, then asks only at the end whether it admits one caller's token. Each case builds
 * a fresh object, so no refusal or pending load carries from one case to the next. The expected
 * answers set the rules: a refusal sticks to the document shown until the next commit, an empty
 * token or nothing committed is never admitted, and answered loads hold admission off until a
 * judgement, whose false verdict stays even if a later one is true.
 */
#include "platform/gtk/document_admission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

// One step the window takes: a document commits (judged), a later load of the one shown is refused, or
// answers and is judged later with others (own or not).
struct AdmissionStep {
  // For judged steps admitted_at_commit carries the verdict; refuse_load and load_answered steps
  // pass neither token nor flag to the object, so those fields are ignored for them.
  enum Kind { commit, refuse_load, load_answered, judged } kind;
  std::string token{};
  bool admitted_at_commit = true;  // or what the judgement found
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
      {"a load answered and not judged yet", {{Step::commit, "a"}, {Step::load_answered}}, "a", false},
      {"loads answered and judged the user's own",
       {{Step::commit, "a"}, {Step::load_answered}, {Step::load_answered}, {Step::judged, "", true}},
       "a",
       true},
      {"loads answered and judged another account's",
       {{Step::commit, "a"}, {Step::load_answered}, {Step::judged, "", false}},
       "a",
       false},
      {"a refusal stays though a later judgement finds the user's own",
       {{Step::commit, "a"},
        {Step::load_answered},
        {Step::judged, "", false},
        {Step::load_answered},
        {Step::judged, "", true}},
       "a",
       false},
      {"a commit's judgement covers the loads answered before it",
       {{Step::commit, "a"}, {Step::load_answered}, {Step::commit, "b"}},
       "b",
       true},
      {"nothing shown yet", {}, "", false},
  };
  // Only the state after the last step is checked; for example, commit a, then a load answered,
  // then judged false, another load answered, judged true, must still refuse a.
  for (const AdmissionCase& c : cases) {
    DocumentAdmission admission;
    for (const AdmissionStep& step : c.steps) {
      switch (step.kind) {
        case AdmissionStep::commit:
          admission.begin(step.token, step.admitted_at_commit);
          break;
        case AdmissionStep::refuse_load:
          admission.refuse_current();
          break;
        case AdmissionStep::load_answered:
          admission.load_answered();
          break;
        case AdmissionStep::judged:
          admission.judged(step.admitted_at_commit);
          break;
      }
    }
    // The case name goes into the failure message because the loop runs every case under one test,
    // and a bare mismatch would not say which sequence broke.
    EXPECT_EQ(admission.admits(c.caller), c.admitted) << c.name;
  }
}

}  // namespace
}  // namespace velmorant
