/*
 * Tests preflight_external_processing against an in-memory file system that SetUp fills with the
 * same files under two roots. Each test builds a request with the request helper and runs it
 * through run. The first test compares the ordered check codes and statuses, readiness, warnings,
 * and whether a launch plan exists. The next tests render reports and plans with to_json_text and
 * show that a plan carries only final file names, trimmed server names and placeholders, never
 * directories. The last test shows that a rejection error becomes a tagged JSON object, which
 * reject_with returns unresolved.
 */
#include "integrations/epf_runner/preflight_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file_system.hpp"
#include "shell/command_args.hpp"
#include "support/digest.hpp"

namespace velmorant {
namespace {

// A machine with a client, an .epf file and a file infobase in two places each.
class PreflightReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both roots get identical contents so that PlansDoNotDependOnDirectories can run the same
    // request from two places and compare the plans byte for byte. notepad.exe is there to give
    // the unsupported-name case, and 1CV8.EXE, in upper case, is used by the server-plan test.
    for (std::string root : {"C:\\1C\\", "D:\\other\\place\\"}) {
      files.add_file(root + "1cv8c.exe", "client");
      files.add_file(root + "1CV8.EXE", "client");
      files.add_file(root + "notepad.exe", "editor");
      files.add_file(root + "report.epf", std::string(kEpfContent));
      files.add_directory(root + "ib");
    }
  }

  // The defaults name files and an infobase directory that SetUp created. A request with no
  // arguments therefore passes every check except the checksum, which gives a warning, and each
  // test overrides only what it varies.
  ExternalProcessingPreflightRequest request(std::string exe = "C:\\1C\\1cv8c.exe",
                                             std::string epf = "C:\\1C\\report.epf",
                                             std::optional<std::string> sha = std::nullopt,
                                             OneCInfobaseTarget target = {
                                                 OneCInfobaseTarget::File{"C:\\1C\\ib"}}) {
    return {std::move(exe), std::move(epf), std::move(sha), std::move(target)};
  }

  // EXPECT_TRUE records the failure without stopping the test. On an empty result a default report
  // is returned, so the case's own comparisons still run and name the case instead of
  // dereferencing nothing.
  ExternalProcessingPreflightReport run(const ExternalProcessingPreflightRequest& r) {
    auto report = preflight_external_processing(r, files);
    EXPECT_TRUE(report);
    return report ? *report : ExternalProcessingPreflightReport{};
  }

  // Each check becomes one "code status" string built from the wire names. The whole sequence,
  // order included, is then compared in a single EXPECT_EQ.
  static std::vector<std::string> codes_and_statuses(const ExternalProcessingPreflightReport& report) {
    std::vector<std::string> out;
    for (const auto& check : report.checks) {
      out.push_back(std::string(wire_name(check.code)) + " " + std::string(wire_name(check.status)));
    }
    return out;
  }

  static constexpr std::string_view kEpfContent = "epf bytes";
  MemoryFileSystem files;
};

TEST_F(PreflightReportTest, OutcomesOfTheCheckSequence) {
  // This is the digest of the same bytes SetUp wrote to report.epf. Passing it as the expected
  // checksum is what turns the checksum check from warning into passed.
  const std::string digest = hex_digest(sha256(kEpfContent));
  struct Case {
    const char* shows;
    ExternalProcessingPreflightRequest request;
    std::vector<std::string> checks;
    bool ready;
    std::vector<std::string> warnings;
  };
  // All three of these pass in every case below, even the all-empty request, so they do not vary
  // with request content here.
  const std::vector<std::string> fixed = {"windows-platform passed", "execution-mode passed",
                                          "license-boundary passed"};
  auto with_fixed = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = fixed;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const std::string warning = "Expected SHA-256 checksum was not provided for the .epf file.";
  // When the path check fails, the executable-name record is dropped, leaving seven records
  // instead of eight. A checksum given alongside a bad .epf path is only skipped, and no warning
  // follows because a checksum was supplied. A server target with empty names fails the infobase
  // check.
  const std::vector<Case> cases = {
      {"everything passes, no checksum: ready with the warning",
       request(),
       with_fixed({"one-c-executable-path passed", "one-c-executable-name passed",
                   "external-processing-path passed", "external-processing-checksum warning",
                   "infobase-target passed"}),
       true,
       {warning}},
      {"matching checksum: ready without warnings",
       request("C:\\1C\\1cv8c.exe", "C:\\1C\\report.epf", digest),
       with_fixed({"one-c-executable-path passed", "one-c-executable-name passed",
                   "external-processing-path passed", "external-processing-checksum passed",
                   "infobase-target passed"}),
       true,
       {}},
      {"executable path fails: no name record, seven in all",
       request("1cv8c.exe"),
       with_fixed({"one-c-executable-path failed", "external-processing-path passed",
                   "external-processing-checksum warning", "infobase-target passed"}),
       false,
       {warning}},
      {"unsupported executable name",
       request("C:\\1C\\notepad.exe"),
       with_fixed({"one-c-executable-path passed", "one-c-executable-name failed",
                   "external-processing-path passed", "external-processing-checksum warning",
                   "infobase-target passed"}),
       false,
       {warning}},
      {"malformed checksum with a bad .epf path: only skipped",
       request("C:\\1C\\1cv8c.exe", "C:\\1C\\x.epf", "zz"),
       with_fixed({"one-c-executable-path passed", "one-c-executable-name passed",
                   "external-processing-path failed", "external-processing-checksum skipped",
                   "infobase-target passed"}),
       false,
       {}},
      {"every check runs after failures",
       request("", "", std::nullopt, {OneCInfobaseTarget::Server{"", ""}}),
       with_fixed({"one-c-executable-path failed", "external-processing-path failed",
                   "external-processing-checksum skipped", "infobase-target failed"}),
       false,
       {}},
  };
  for (const auto& c : cases) {
    ExternalProcessingPreflightReport report = run(c.request);
    EXPECT_EQ(codes_and_statuses(report), c.checks) << c.shows;
    EXPECT_EQ(report.ready, c.ready) << c.shows;
    EXPECT_EQ(report.warnings, c.warnings) << c.shows;
    // A launch plan exists exactly when the report is ready, in every case.
    EXPECT_EQ(report.safe_launch_plan.has_value(), c.ready) << c.shows;
  }
}

TEST_F(PreflightReportTest, FailedReportWritesTheNullPlan) {
  // missing.exe is absent from the file system, so the path check fails and the plan is written as
  // null. The checksum warning still appears because the request carries no checksum.
  std::string json = to_json_text(run(request("C:\\1C\\missing.exe")));
  EXPECT_TRUE(json.starts_with(R"({"ready":false,"checks":[)")) << json;
  EXPECT_TRUE(
      json.ends_with(R"(],"warnings":["Expected SHA-256 checksum was not provided for the .epf file."],)"
                     R"("safeLaunchPlan":null})"))
      << json;
}

TEST_F(PreflightReportTest, ServerPlanShowsTrimmedNamesButOnlyPlaceholdersInArguments) {
  // The server and infobase names carry blanks and a tab. The preview shows them trimmed, but
  // argumentPreview holds only the <server>/<infobase> placeholder. The executable and .epf
  // previews keep just the final file name, with its case as given.
  auto report = run(request("C:\\1C\\1CV8.EXE", "C:\\1C\\report.epf", std::nullopt,
                            {OneCInfobaseTarget::Server{" srv1c:1541 ", "\tbuh "}}));
  ASSERT_TRUE(report.safe_launch_plan);
  EXPECT_EQ(
      to_json_text(*report.safe_launch_plan),
      R"({"mode":"preflight-only","willSpawnProcess":false,"willWriteTo1c":false,)"
      R"("executablePreview":"1CV8.EXE","externalProcessingPreview":"report.epf",)"
      R"("infobasePreview":{"kind":"server","server":"srv1c:1541","infobase":"buh"},)"
      R"("argumentPreview":["<customer-installed-1c-client>","ENTERPRISE","/S","<server>/<infobase>",)"
      R"("/Execute","<validated-epf-file>"],)"
      R"("notes":["This is a non-executing plan for operator review only.",)"
      R"("Actual command-line behavior must be hardened on target customer environments before enabling )"
      R"(execution.","The module does not bundle 1C binaries, license files, or credentials."]})");
}

TEST_F(PreflightReportTest, PlansDoNotDependOnDirectories) {
  // The two requests differ only in their directories. The plans must match, contain no "C:", and
  // show the file infobase only as a placeholder, both in the preview and after /F.
  auto first = run(request("C:\\1C\\1cv8c.exe", "C:\\1C\\report.epf", std::nullopt,
                           {OneCInfobaseTarget::File{"C:\\1C\\ib"}}));
  auto second = run(request("D:\\other\\place\\1cv8c.exe", "D:\\other\\place\\report.epf", std::nullopt,
                            {OneCInfobaseTarget::File{"D:\\other\\place\\ib"}}));
  ASSERT_TRUE(first.safe_launch_plan && second.safe_launch_plan);
  std::string plan = to_json_text(*first.safe_launch_plan);
  EXPECT_EQ(plan, to_json_text(*second.safe_launch_plan));
  EXPECT_EQ(plan.find("C:"), std::string::npos) << plan;
  EXPECT_NE(plan.find(R"("infobasePreview":{"kind":"file","path_preview":"<file-infobase-directory>"})"),
            std::string::npos);
  EXPECT_NE(plan.find(R"("/F","<file-infobase-directory>")"), std::string::npos);
}

TEST(EpfPreflightError, RejectionIsTheTaggedObject) {
  // The variant's JSON puts the "code" tag first and then the variant's own fields. reject_with
  // returns that same text with resolved set to false.
  EpfPreflightError error = EpfUnsupportedPlatform{"linux", "Run the agent on Windows."};
  EXPECT_EQ(to_json_text(error), R"({"code":"unsupportedPlatform","current_os":"linux",)"
                                 R"("remediation":"Run the agent on Windows."})");
  CallAnswer answer = reject_with(error);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(
      answer.json,
      R"({"code":"unsupportedPlatform","current_os":"linux","remediation":"Run the agent on Windows."})");
}

}  // namespace
}  // namespace velmorant
