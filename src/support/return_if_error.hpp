#pragma once

#include <expected>
#include <utility>

// Evaluates an expression that yields a std::expected and, when it holds an error, returns that error from
// the calling function; the value, if any, is dropped.
#define VELMORANT_RETURN_IF_ERROR(expression)                      \
  do {                                                             \
    if (auto velmorant_result = (expression); !velmorant_result) { \
      return std::unexpected(std::move(velmorant_result.error())); \
    }                                                              \
  } while (false)
