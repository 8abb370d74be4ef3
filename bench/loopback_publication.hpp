#pragma once

// A publication on loopback: an empty service root at /odata/ and a $metadata document beside it.

#include <algorithm>
#include <string>

#include "testing/loopback_http_server.hpp"

namespace velmorant::bench {

class LoopbackPublication {
 public:
  enum class Delivery { declared_length, chunked };

  // The document is sent from where it lies, with its length declared (or in chunks of 64 KiB, with
  // none): no copy per request, so the server costs every scan timed against it the same little.
  explicit LoopbackPublication(std::string document, Delivery delivery = Delivery::declared_length)
      : document_(std::move(document)) {
    server_.server().Get("/odata/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("", "application/json");
    });
    server_.server().Get(
        R"(/odata/\$metadata)", [this, delivery](const httplib::Request&, httplib::Response& response) {
          if (delivery == Delivery::chunked) {
            response.set_chunked_content_provider(
                "application/xml", [this](size_t offset, httplib::DataSink& sink) {
                  if (offset >= document_.size()) {
                    sink.done();
                    return true;
                  }
                  const size_t length = std::min(document_.size() - offset, kChunkBytes);
                  return sink.write(document_.data() + offset, length);
                });
            return;
          }
          response.set_content_provider(document_.size(), "application/xml",
                                        [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                          return sink.write(document_.data() + offset, length);
                                        });
        });
  }

  const std::string& document() const { return document_; }
  std::string service_root_url() const { return server_.url("/odata/"); }
  std::string metadata_url() const { return server_.url("/odata/$metadata"); }

 private:
  static constexpr size_t kChunkBytes = size_t{64} << 10;

  // Declared first: the server's thread stops before the document goes.
  std::string document_;
  testing::LoopbackHttpServer server_;
};

}  // namespace velmorant::bench
