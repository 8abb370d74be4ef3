/*
 * Tests how read_json builds ExternalProcessingPreflightRequest from parsed JSON. A request can be
 * a keyed object or a positional array of four: executable path, processing path, checksum,
 * infobase. The infobase target can likewise be an object tagged by "kind" or an array with the
 * tag first. Accepted inputs check the stored values, which are kept untrimmed. Rejected inputs
 * check the exact message of the first fault met, which fixes both the wording and the order in
 * which faults are found.
 */
#include "integrations/epf_runner/preflight_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_parse.hpp"

namespace velmorant {
namespace {

// A JSON syntax error becomes its own message here. That keeps it apart from reader refusals and
// lets the ASSERT print which text failed.
std::expected<ExternalProcessingPreflightRequest, std::string> read_request(const std::string& json) {
  auto value = parse_json(json);
  if (!value) return std::unexpected("test JSON does not parse: " + json);
  return read_json<ExternalProcessingPreflightRequest>(*value);
}

TEST(PreflightRequest, ReadsBothFormsOfRequestAndTarget) {
  struct Case {
    const char* shows;
    std::string json;
    // An absent key and an explicit null both give nullopt, while "" gives an engaged empty
    // string.
    std::optional<std::string> expected_sha256;
    OneCInfobaseTarget::File file;
  };
  const std::string file_target = R"({"kind":"file","path":"C:\\IB"})";
  const std::vector<Case> cases = {
      {"object without the checksum",
       R"({"oneCExecutablePath":"e","externalProcessingPath":"p","infobase":)" + file_target + "}",
       std::nullopt,
       {"C:\\IB"}},
      {"object with a null checksum",
       R"({"expectedSha256":null,"oneCExecutablePath":"e","externalProcessingPath":"p","infobase":)" +
           file_target + "}",
       std::nullopt,
       {"C:\\IB"}},
      {"an empty checksum is present",
       R"({"expectedSha256":"","oneCExecutablePath":"e","externalProcessingPath":"p",)"
       R"("infobase":)" +
           file_target + "}",
       "",
       {"C:\\IB"}},
      {"array of four with null third", R"(["e","p",null,)" + file_target + "]", std::nullopt, {"C:\\IB"}},
      {"array form of the target too", R"(["e","p"," AB ",["file","C:\\IB"]])", " AB ", {"C:\\IB"}},
  };
  for (const auto& c : cases) {
    auto request = read_request(c.json);
    ASSERT_TRUE(request) << c.shows << ": " << request.error();
    EXPECT_EQ(request->one_c_executable_path, "e") << c.shows;
    EXPECT_EQ(request->external_processing_path, "p") << c.shows;
    EXPECT_EQ(request->expected_sha256, c.expected_sha256) << c.shows;
    // get_if returns null when the other target alternative was read, and the ASSERT stops the
    // case before file is used.
    const auto* file = std::get_if<OneCInfobaseTarget::File>(&request->infobase.target);
    ASSERT_TRUE(file) << c.shows;
    EXPECT_EQ(file->path, c.file.path) << c.shows;
  }
}

TEST(PreflightRequest, ServerTargetReadsTheSameFromObjectAndArray) {
  // The object lists "infobase" before "kind", so the tag need not come first in object form. The
  // array form must carry its tag at the start.
  for (const std::string target :
       {R"({"infobase":" Buh ","kind":"server","server":"srv:1541"})", R"(["server","srv:1541"," Buh "])"}) {
    auto request = read_request(R"({"oneCExecutablePath":"  e  ","externalProcessingPath":"","infobase":)" +
                                target + "}");
    ASSERT_TRUE(request) << target << ": " << request.error();
    // Reading keeps blanks as given. Trimming shows up only later, in the report's plan.
    EXPECT_EQ(request->one_c_executable_path, "  e  ") << "texts are not trimmed";
    EXPECT_EQ(request->external_processing_path, "");
    const auto* server = std::get_if<OneCInfobaseTarget::Server>(&request->infobase.target);
    ASSERT_TRUE(server) << target;
    EXPECT_EQ(server->server, "srv:1541");
    EXPECT_EQ(server->infobase, " Buh ");
  }
}

TEST(PreflightRequest, RefusalsCarryTheReaderMessage) {
  struct Case {
    const char* shows;
    std::string json;
    std::string message;
  };
  const std::string paths = R"("oneCExecutablePath":"e","externalProcessingPath":"p")";
  // Wraps a target in a request whose two path fields are valid, so only the target can cause the
  // refusal.
  auto with_target = [&](const std::string& target) {
    return "{" + paths + R"(,"infobase":)" + target + "}";
  };
  // Keys are checked in byte order, so "expectedSha256" is read before "oneCExecutablePath" and
  // its boolean is reported instead of the integer 1. Missing fields are reported in declared
  // order. A request array must hold exactly four elements. In a target array, the lengths in the
  // messages count the fields after the tag, so ["file"] reports length 0 and ["file","p","q"]
  // reports length 2. A field with the wrong type is reported before any surplus element.
  const std::vector<Case> cases = {
      {"unknown key carrying a password",
       "{" + paths + R"(,"password":"x","infobase":{"kind":"file","path":"p"}})",
       "unknown field `password`, expected one of `oneCExecutablePath`, `externalProcessingPath`, "
       "`expectedSha256`, `infobase`"},
      {"a key in another letter case", R"({"OneCExecutablePath":"e"})",
       "unknown field `OneCExecutablePath`, expected one of `oneCExecutablePath`, `externalProcessingPath`, "
       "`expectedSha256`, `infobase`"},
      {"checksum as a number", "{" + paths + R"(,"expectedSha256":5,"infobase":{"kind":"file","path":"p"}})",
       "invalid type: integer `5`, expected a string"},
      {"faults are met in byte order of keys: expectedSha256 before oneCExecutablePath",
       R"({"oneCExecutablePath":1,"expectedSha256":true})",
       "invalid type: boolean `true`, expected a string"},
      {"missing fields in declared order", R"({"oneCExecutablePath":"e"})",
       "missing field `externalProcessingPath`"},
      {"missing infobase", "{" + paths + "}", "missing field `infobase`"},
      {"array of three", R"(["e","p",null])",
       "invalid length 3, expected struct ExternalProcessingPreflightRequest with 4 elements"},
      {"array of five", R"(["e","p",null,["file","x"],1])",
       "invalid length 5, expected fewer elements in array"},
      {"request of the wrong type", R"("e")",
       "invalid type: string \"e\", expected struct ExternalProcessingPreflightRequest"},
      {"target of the wrong type", with_target("7"),
       "invalid type: integer `7`, expected internally tagged enum OneCInfobaseTarget"},
      {"target without kind", with_target(R"({"path":"p"})"), "missing field `kind`"},
      {"kind in another letter case", with_target(R"({"kind":"File","path":"p"})"),
       "unknown variant `File`, expected `file` or `server`"},
      {"kind not a string", with_target(R"({"kind":null,"path":"p"})"),
       "invalid type: null, expected variant identifier"},
      {"server target with a path key",
       with_target(R"({"kind":"server","path":"p","server":"s","infobase":"i"})"),
       "unknown field `path`, expected `server` or `infobase`"},
      {"file target with a server key", with_target(R"({"kind":"file","server":"s"})"),
       "unknown field `server`, expected `path`"},
      {"file target without path", with_target(R"({"kind":"file"})"), "missing field `path`"},
      {"server target missing both: server first", with_target(R"({"kind":"server"})"),
       "missing field `server`"},
      {"server target missing infobase", with_target(R"({"kind":"server","server":"s"})"),
       "missing field `infobase`"},
      {"a field that is not a string", with_target(R"({"kind":"file","path":["C:\\"]})"),
       "invalid type: sequence, expected a string"},
      {"empty target array", with_target("[]"), "missing field `kind`"},
      {"array tag not a string", with_target("[1]"),
       "invalid type: integer `1`, expected variant identifier"},
      {"array tag unknown", with_target(R"(["cluster","s"])"),
       "unknown variant `cluster`, expected `file` or `server`"},
      {"file array with the tag alone", with_target(R"(["file"])"),
       "invalid length 0, expected struct variant OneCInfobaseTarget::File with 1 element"},
      {"server array one short", with_target(R"(["server","s"])"),
       "invalid length 1, expected struct variant OneCInfobaseTarget::Server with 2 elements"},
      {"file array one long", with_target(R"(["file","p","q"])"),
       "invalid length 2, expected 1 element in sequence"},
      {"server array one long", with_target(R"(["server","s","i","x"])"),
       "invalid length 3, expected 2 elements in sequence"},
      {"a bad field is reported before the surplus", with_target(R"(["file",5,"q"])"),
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto request = read_request(c.json);
    ASSERT_FALSE(request) << c.shows;
    // Only the first fault is reported, so each message must match in full.
    EXPECT_EQ(request.error(), c.message) << c.shows;
  }
}

}  // namespace
}  // namespace velmorant
