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

// Evaluates an expression that yields a std::expected and, when it holds an error, returns that error from
// the calling function; otherwise moves the value into the target, a declaration or a variable:
//   VELMORANT_ASSIGN_OR_RETURN(SqliteStatement statement, SqliteStatement::prepare(connection, text));
// It stands for several statements, so it is a statement of its own, never the body of an unbraced if.
#define VELMORANT_ASSIGN_OR_RETURN(target, expression) \
  VELMORANT_ASSIGN_OR_RETURN_WITH(VELMORANT_CONCAT(velmorant_assigned_, __COUNTER__), target, expression)

#define VELMORANT_ASSIGN_OR_RETURN_WITH(temporary, target, expression)  \
  auto temporary = (expression);                                        \
  if (!temporary) return std::unexpected(std::move(temporary.error())); \
  target = std::move(*temporary)

#define VELMORANT_CONCAT(a, b) VELMORANT_CONCAT_EXPANDED(a, b)
#define VELMORANT_CONCAT_EXPANDED(a, b) a##b
