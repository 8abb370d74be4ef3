#include "support/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace velmorant {
namespace {

// What the URL Standard leaves unchecked (CheckHyphens and VerifyDnsLength false); ICU reports these
// like any other error, so they are masked out rather than switched off.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One ICU service for the process: it is immutable once opened and safe to share between threads.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, IdnaCloser> service = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &status);
    if (U_FAILURE(status)) {
      uidna_close(opened);
      opened = nullptr;
    }
    return std::unique_ptr<UIDNA, IdnaCloser>(opened);
  }();
  return service.get();
}

}  // namespace

std::optional<std::string> domain_to_ascii_idna(std::string_view utf8_domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr ||
      utf8_domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4))
    return std::nullopt;
  const auto length = static_cast<int32_t>(utf8_domain.size());
  // ASCII output is rarely longer than a few times the input; a second call gets the exact size.
  std::string output(utf8_domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t written = uidna_nameToASCII_UTF8(idna, utf8_domain.data(), length, output.data(),
                                             static_cast<int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && written > 0) {
      output.assign(static_cast<std::size_t>(written), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(written));
    return output;
  }
  return std::nullopt;
}

}  // namespace velmorant
