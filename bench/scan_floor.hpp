#pragma once

// The least a scan can do once its $metadata has arrived, as the yardstick of the scan's own work:
// pugixml's minimal in-place parse of the body, SHA-256 over as many bytes as the reply's objects take,
// and the reply's bytes written into a buffer kept from one scan to the next.

#include <openssl/evp.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velmorant::bench {

class ScanFloor {
 public:
  // `reply` is what each answer writes (a real reply, or any text of its size); the first
  // `objects_bytes` of it are hashed.
  ScanFloor(std::string reply, std::size_t objects_bytes)
      : reply_(std::move(reply)), objects_bytes_(std::min(objects_bytes, reply_.size())) {
    // Taken and touched once, as a scan that keeps its buffers would.
    written_.resize(reply_.size());
  }

  std::size_t reply_bytes() const { return reply_.size(); }
  std::size_t objects_bytes() const { return objects_bytes_; }

  // The reply written, valid until the next answer; nullopt when pugixml refuses the body, which it
  // writes into.
  std::optional<std::string_view> answer(char* body, std::size_t size) {
    pugi::xml_document tree;
    if (!tree.load_buffer_inplace(body, size, pugi::parse_minimal)) return std::nullopt;
    std::memcpy(written_.data(), reply_.data(), reply_.size());
    unsigned int length = 0;
    if (EVP_Digest(written_.data(), objects_bytes_, digest_.data(), &length, EVP_sha256(), nullptr) != 1)
      return std::nullopt;
    return std::string_view(written_);
  }

 private:
  std::string reply_;
  std::size_t objects_bytes_;
  std::string written_;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest_{};
};

// Where a compact JSON value that starts at `at` ends (one past its last byte), or npos when the text
// ends first.
inline std::size_t json_value_end(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      if (depth == 0) return i < text.size() ? i + 1 : std::string_view::npos;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;  // a number or literal that its container's end closes
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The length of the text of the top-level "objects" of a compact JSON object (its array, brackets
// included), or nullopt when it has none.
inline std::optional<std::size_t> objects_text_size(std::string_view reply) {
  constexpr std::string_view kKey = "\"objects\":";
  int depth = 0;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c == '"') {
      if (depth == 1 && reply.substr(i, kKey.size()) == kKey) {
        const std::size_t end = json_value_end(reply, i + kKey.size());
        if (end == std::string_view::npos) return std::nullopt;
        return end - (i + kKey.size());
      }
      for (++i; i < reply.size() && reply[i] != '"'; ++i)
        if (reply[i] == '\\') ++i;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace velmorant::bench
