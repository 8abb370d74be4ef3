// The floor of a scan as the user waits for it, a process talked to line by line as velmorant-invoke is.
// Each request line
//   <service root URL> <$metadata URL> <objects bytes> <answer bytes>
// fetches both documents with libcurl into buffers kept across requests, does the floor's work on the
// $metadata body and writes one answer line of <answer bytes> bytes from a buffer kept across requests,
// or a line starting "error:".

#include <curl/curl.h>
#include <unistd.h>

#include <cstddef>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "scan_floor.hpp"

namespace {

struct FloorRequest {
  std::string service_root_url;
  std::string metadata_url;
  std::size_t objects_bytes = 0;
  std::size_t answer_bytes = 0;
};

std::optional<FloorRequest> read_request(const std::string& line) {
  std::istringstream fields(line);
  FloorRequest request;
  if (!(fields >> request.service_root_url >> request.metadata_url >> request.objects_bytes >>
        request.answer_bytes))
    return std::nullopt;
  return request;
}

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One handle for every request, so its connection and buffers are kept too.
class Fetcher {
 public:
  Fetcher() : curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 120000L);
  }
  ~Fetcher() { curl_easy_cleanup(curl_); }
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Whether the URL answered 200; its body replaces what `body` held, in the capacity it has.
  bool fetch(const std::string& url, std::string& body) {
    body.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body);
    long status = 0;
    return curl_easy_perform(curl_) == CURLE_OK &&
           curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }

 private:
  CURL* curl_;
};

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  int status = 0;
  {
    Fetcher fetcher;
    std::string service_document;
    std::string metadata;
    std::optional<velmorant::bench::ScanFloor> floor;
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::optional<FloorRequest> request = read_request(line);
      if (!request || request->answer_bytes == 0) {
        if (!write_all("error: not a floor request\n")) break;
        continue;
      }
      // The answer is a line of filler; it is made once, as a kept buffer would be.
      if (!floor || floor->reply_bytes() != request->answer_bytes + 1 ||
          floor->objects_bytes() != request->objects_bytes) {
        std::string answer(request->answer_bytes, 'x');
        answer += '\n';
        floor.emplace(std::move(answer), request->objects_bytes);
      }
      if (!fetcher.fetch(request->service_root_url, service_document) ||
          !fetcher.fetch(request->metadata_url, metadata)) {
        if (!write_all("error: a document could not be fetched\n")) break;
        continue;
      }
      const std::optional<std::string_view> answer = floor->answer(metadata.data(), metadata.size());
      if (!write_all(answer ? *answer : std::string_view("error: pugixml refused the document\n"))) {
        status = 1;
        break;
      }
    }
  }
  curl_global_cleanup();
  return status;
}
