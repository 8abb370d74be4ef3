/*
 * Runs preflight_external_processing through a separate invoke process, one JSON line per call,
 * and compares each numbered answer with its whole expected text. The first test builds real files
 * in a temporary tree. It then sends one request as an object that passes every check, and one as
 * a four-element array that fails two checks, which pins down both the report and the launch plan
 * that is present only when ready. The second test sends requests that cannot be read, and checks
 * that each gets the argument error under err instead of a report.
 */
#include <gtest/gtest.h>

#include "support/digest.hpp"
#include "support/json_parse.hpp"
#include "testing/invoke_process.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::find_answer;
using testing::invoke_line;
using testing::run_invoke;
using testing::TempTree;

// Goes through unsigned char because std::toupper is undefined for negative char values; it is
// used to show that the checksum is compared without regard to case.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Puts a request under the request key, the argument the command's errors name.
JsonValue request_args(JsonValue request) {
  JsonValue args = JsonValue::object();
  args["request"] = std::move(request);
  return args;
}

TEST(PreflightCommand, WholeReportsOverRealFiles) {
  TempTree tree;
  // The contents of the files are arbitrary; only the EPF text matters, because the digest below
  // is taken over that same text.
  std::string exe = tree.add_file("client/bin/1CV8C.EXE", "client");
  std::string epf = tree.add_file("client/bin/Report.Epf", "epf bytes");
  std::string infobase = tree.add_directory("client/ib");
  std::string digest = hex_digest(sha256("epf bytes"));

  JsonValue ready = JsonValue::object();
  ready["oneCExecutablePath"] = exe;
  ready["externalProcessingPath"] = epf;
  // Spaces and upper case are added on purpose: the first answer still reports the checksum as
  // matching, so the value is trimmed and compared without regard to case.
  ready["expectedSha256"] = " " + upper(digest) + " ";
  ready["infobase"] = {{"kind", "file"}, {"path", infobase}};
  // The array form gives the fields in order: executable, EPF, checksum, infobase. Cutting the
  // last hex digit leaves 63 characters, which the answer calls malformed, and the added x names
  // an infobase folder that does not exist.
  JsonValue failing =
      JsonValue::array({exe, epf, digest.substr(0, 63), JsonValue::array({"file", infobase + "x"})});

  // Both calls go to one invoke process, and each answer is picked out by the id given to
  // invoke_line.
  auto run = run_invoke({invoke_line(1, "preflight_external_processing", request_args(ready)),
                         invoke_line(2, "preflight_external_processing", request_args(failing))});
  // The process still exits with status 0, though the second request fails its checks.
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(
      find_answer(run, 1),
      R"({"id":1,"ok":{"ready":true,"checks":[)"
      R"({"code":"windows-platform","status":"passed","message":"Windows platform is supported for the first EPF preflight module.","remediation":null},)"
      R"({"code":"execution-mode","status":"passed","message":"This module is preflight-only and will not spawn a 1C process.","remediation":null},)"
      R"({"code":"license-boundary","status":"passed","message":"The preflight requires a customer-installed 1C client and does not bundle 1C binaries or license files.","remediation":null},)"
      R"({"code":"one-c-executable-path","status":"passed","message":"The 1C executable path is valid.","remediation":null},)"
      R"({"code":"one-c-executable-name","status":"passed","message":"The executable name matches a supported 1C client binary.","remediation":null},)"
      R"({"code":"external-processing-path","status":"passed","message":"The external processing file path is valid.","remediation":null},)"
      R"({"code":"external-processing-checksum","status":"passed","message":"The .epf SHA-256 checksum matches the expected value.","remediation":null},)"
      R"({"code":"infobase-target","status":"passed","message":"The file infobase target is valid.","remediation":null}],)"
      R"("warnings":[],"safeLaunchPlan":{"mode":"preflight-only","willSpawnProcess":false,"willWriteTo1c":false,)"
      R"("executablePreview":"1CV8C.EXE","externalProcessingPreview":"Report.Epf",)"
      R"("infobasePreview":{"kind":"file","path_preview":"<file-infobase-directory>"},)"
      R"("argumentPreview":["<customer-installed-1c-client>","ENTERPRISE","/F","<file-infobase-directory>","/Execute","<validated-epf-file>"],)"
      R"("notes":["This is a non-executing plan for operator review only.",)"
      R"("Actual command-line behavior must be hardened on target customer environments before enabling execution.",)"
      R"("The module does not bundle 1C binaries, license files, or credentials."]}}})");
  // A failed check leaves the checks list complete and in the same order; ready turns false and
  // safeLaunchPlan is null rather than a partial plan.
  EXPECT_EQ(
      find_answer(run, 2),
      R"({"id":2,"ok":{"ready":false,"checks":[)"
      R"({"code":"windows-platform","status":"passed","message":"Windows platform is supported for the first EPF preflight module.","remediation":null},)"
      R"({"code":"execution-mode","status":"passed","message":"This module is preflight-only and will not spawn a 1C process.","remediation":null},)"
      R"({"code":"license-boundary","status":"passed","message":"The preflight requires a customer-installed 1C client and does not bundle 1C binaries or license files.","remediation":null},)"
      R"({"code":"one-c-executable-path","status":"passed","message":"The 1C executable path is valid.","remediation":null},)"
      R"({"code":"one-c-executable-name","status":"passed","message":"The executable name matches a supported 1C client binary.","remediation":null},)"
      R"({"code":"external-processing-path","status":"passed","message":"The external processing file path is valid.","remediation":null},)"
      R"({"code":"external-processing-checksum","status":"failed","message":"Expected SHA-256 checksum is malformed.","remediation":"Provide a 64-character hexadecimal SHA-256 value."},)"
      R"({"code":"infobase-target","status":"failed","message":"The file infobase target does not exist.","remediation":"Select an existing file-based 1C infobase directory."}],)"
      R"("warnings":[],"safeLaunchPlan":null}})");
}

TEST(PreflightCommand, UnreadableRequestsGetTheArgumentError) {
  struct Case {
    const char* shows;
    JsonValue args;
    std::string answer;
  };
  // Each expected error begins with the command and the argument name, and the text after it comes
  // from reading the request.
  const std::string prefix = R"("invalid args `request` for command `preflight_external_processing`: )";
  // A key outside the four known ones is refused rather than ignored, and an array must hold all
  // four elements; three gives a length error.
  const std::vector<Case> cases = {
      {"no request", JsonValue::object(),
       prefix + R"(command preflight_external_processing missing required key request")"},
      {"an extra key", request_args(*parse_json(R"({"oneCExecutablePath":"a","pwd":"secret"})")),
       prefix + R"(unknown field `pwd`, expected one of `oneCExecutablePath`, `externalProcessingPath`, )"
                R"(`expectedSha256`, `infobase`")"},
      {"a short array", request_args(*parse_json(R"(["a","b",null])")),
       prefix + R"(invalid length 3, expected struct ExternalProcessingPreflightRequest with 4 elements")"},
  };
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case's index serves as its id, so the answers can be matched back to their cases.
    lines.push_back(invoke_line(i, "preflight_external_processing", cases[i].args));
  }
  auto run = run_invoke(lines);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Argument errors come under err as a JSON string, never as an ok report.
    EXPECT_EQ(find_answer(run, i), R"({"id":)" + std::to_string(i) + R"(,"err":)" + cases[i].answer + "}")
        << cases[i].shows;
  }
}

}  // namespace
}  // namespace velmorant
