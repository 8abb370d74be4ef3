// HTTPS publications are verified against the built-in public roots only: a private root that the machine
// itself trusts (its bundle, its hashed folder, the variables OpenSSL and curl read) gets no response.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "integrations/metadata/metadata_scan.hpp"
#include "support/json_parse.hpp"
#include "support/json_write.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/invoke_process.hpp"
#include "testing/loopback_https_server.hpp"
#include "testing/temp_tree.hpp"

namespace velmorant {
namespace {

using testing::BindMount;
using testing::LoopbackHttpsServer;
using testing::TempTree;

// The error both tests expect when the handshake fails. The scan stops at the service root, and
// the error is retryable and carries no status because no response arrived.
constexpr const char* kNoResponse =
    R"({"code":"serviceDocumentUnavailable","remediation":"Verify that the OData service root is published and )"
    R"(reachable from this workstation.","retryable":true,"status":null})";

// Answers the two paths a scan requests: the service root returns an empty JSON list and $metadata
// returns a generated document.
void serve_publication(LoopbackHttpsServer& server) {
  server.serve("/odata/", R"({"value":[]})", "application/json");
  server.serve("/odata/$metadata", testing::generated_edmx(4096), "application/xml");
}

// A certificate folder in the layout of /etc/ssl/certs that holds only the server's private root.
struct PrivateStore {
  // tree owns the files. folder serves as SSL_CERT_DIR or as the bind-mount source, bundle serves
  // as SSL_CERT_FILE and CURL_CA_BUNDLE, and leaf is the certificate openssl verify checks.
  TempTree tree;
  std::string folder;
  std::string bundle;
  std::string leaf;

  explicit PrivateStore(const LoopbackHttpsServer& server) {
    tree.add_file("certs/ca-certificates.crt", server.root_certificate_pem());
    // The root is stored twice: once as the bundle file and once under its hashed name, the name
    // OpenSSL looks up when searching a certificate directory.
    tree.add_file("certs/" + server.root_hashed_name(), server.root_certificate_pem());
    tree.add_file("leaf.pem", server.server_certificate_pem());
    folder = tree.path("certs").string();
    bundle = tree.path("certs/ca-certificates.crt").string();
    leaf = tree.path("leaf.pem").string();
  }
};

TEST(ScanCertificateTrust, APrivateRootInTheMachinesStoreGetsNoResponse) {
  LoopbackHttpsServer server;
  ASSERT_TRUE(server.valid());
  serve_publication(server);
  PrivateStore store(server);
  // Binds the private folder over /etc/ssl/certs, which replaces the machine's store inside the
  // child's private mount namespace.
  const std::vector<BindMount> over_machine_store = {{store.folder, "/etc/ssl/certs"}};

  struct Case {
    const char* shows;
    std::map<std::string, std::string> environment;
    bool mounted;
    bool openssl_reads_it;  // CURL_CA_BUNDLE is the curl tool's variable, not OpenSSL's
  };
  const std::vector<Case> cases = {
      {.shows = "the machine's bundle and hashed folder",
       .environment = {},
       .mounted = true,
       .openssl_reads_it = true},
      {.shows = "SSL_CERT_FILE",
       .environment = {{"SSL_CERT_FILE", store.bundle}},
       .mounted = false,
       .openssl_reads_it = true},
      {.shows = "SSL_CERT_DIR",
       .environment = {{"SSL_CERT_DIR", store.folder}},
       .mounted = false,
       .openssl_reads_it = true},
      {.shows = "CURL_CA_BUNDLE",
       .environment = {{"CURL_CA_BUNDLE", store.bundle}},
       .mounted = false,
       .openssl_reads_it = false},
      {.shows = "all of them at once",
       .environment = {{"SSL_CERT_FILE", store.bundle},
                       {"SSL_CERT_DIR", store.folder},
                       {"CURL_CA_BUNDLE", store.bundle}},
       .mounted = true,
       .openssl_reads_it = true},
  };
  // Checked once. Cases that need the mount are recorded as not run instead of failing where no
  // private mount namespace can be made.
  const bool may_mount = testing::private_mounts_allowed();
  // One scan_metadata call with id 0 is reused by every case, so only the environment and the
  // mounts differ.
  const std::string call = testing::invoke_line(
      JsonValue(0), "scan_metadata", JsonValue{{"request", {{"endpoint", server.url("/odata/")}}}});
  for (const auto& c : cases) {
    if (c.mounted && !may_mount) {
      // Without root (or inside a locked-down container) only the variables can place the root.
      RecordProperty(c.shows, "not run: no private mount namespace here");
      continue;
    }
    const auto& mounts = c.mounted ? over_machine_store : std::vector<BindMount>{};
    if (c.openssl_reads_it) {
      // The placement is real: a program that trusts the machine's store accepts the server.
      auto verify = testing::run_program({"/usr/bin/openssl", "verify", "-purpose", "sslserver", store.leaf},
                                         c.environment, mounts);
      EXPECT_EQ(verify.exit_status, 0) << c.shows << ": " << verify.standard_error;
    }
    auto run = testing::run_invoke({call}, c.environment, mounts);
    // An exit status of 126 is read as the mount namespace failing, which would leave the case
    // untested rather than refused.
    ASSERT_NE(run.exit_status, 126) << c.shows << ": the private mount namespace failed";
    const std::string line = testing::find_answer(run, JsonValue(0));
    auto answer = parse_json(line);
    // A reply counts as refused only if it parses and has an err member. The failure message shows
    // at most the first 200 characters of the line.
    const bool refused = answer && answer->contains("err");
    EXPECT_TRUE(refused) << c.shows << ": " << line.substr(0, 200);
    if (refused) {
      EXPECT_EQ(to_compact_text((*answer)["err"]), kNoResponse) << c.shows;
    }
  }
}

// The in-process check. With make_http_client alone the loopback root is refused. The factory that
// adds the server's PEM to the built-in set lets the scan through, so the refusal above comes from
// trust alone.
TEST(ScanCertificateTrust, OnlyATestRootAddedToTheBuiltInSetIsAccepted) {
  LoopbackHttpsServer server;
  ASSERT_TRUE(server.valid());
  serve_publication(server);
  const std::string root = server.url("/odata/");

  struct Case {
    const char* shows;
    // scan_metadata builds its client from the options through this factory, so each case changes
    // nothing but the trusted roots.
    HttpClientFactory make_client;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {.shows = "the built-in set alone", .make_client = make_http_client, .accepted = false},
      {.shows = "the built-in set and the test root",
       .make_client =
           [&](const HttpClientOptions& options) {
             return make_http_client_trusting_test_root(options, server.root_certificate_pem());
           },
       .accepted = true},
  };
  for (const auto& c : cases) {
    // Only the endpoint is set, and the other three request members are nullopt.
    auto scanned =
        scan_metadata(ScanMetadataRequest{root, std::nullopt, std::nullopt, std::nullopt}, c.make_client);
    ASSERT_EQ(scanned.has_value(), c.accepted)
        << c.shows << ": "
        << (scanned ? "" : to_compact_text(serialize_metadata_scan_error(scanned.error())));
    if (scanned) {
      // An accepted scan keeps the root as given as its service document URL and finds at least
      // one object.
      EXPECT_EQ(scanned->source.service_document_url, root) << c.shows;
      EXPECT_FALSE(scanned->objects.empty()) << c.shows;
    } else {
      EXPECT_EQ(to_compact_text(serialize_metadata_scan_error(scanned.error())), kNoResponse) << c.shows;
    }
  }
}

}  // namespace
}  // namespace velmorant
