#pragma once

#include <cstddef>

// The messages between the page's bridge in WebKit's web process and the agent's window, with the GVariant
// formats of their parameters: included by both sides, so neither can drift from the other.

namespace velmorant::bridge {

// The web process tells the window that it now shows a new top-level document: (token, address).
inline constexpr const char* kDocumentMessage = "velmorant-document";
inline constexpr const char* kDocumentType = "(ss)";
inline constexpr const char* kDocumentFormat = "(ss)";
inline constexpr const char* kDocumentReadFormat = "(&s&s)";

// One call of the page: (document token, document address, name bytes, argument bytes as JSON text).
inline constexpr const char* kCallMessage = "velmorant-call";
inline constexpr const char* kCallType = "(ssayay)";
inline constexpr const char* kCallFormat = "(ss@ay@ay)";
inline constexpr const char* kCallReadFormat = "(&s&s@ay@ay)";

// The answer to a call: its name says whether the page's promise resolves or is rejected, its parameter is
// the JSON text's bytes. A reply of this shape is serialised as the reply's own buffer: a tuple would have
// WebKit copy the whole reply once more into a serialised form before sending it.
inline constexpr const char* kResolvedMessage = "velmorant-resolved";
inline constexpr const char* kRejectedMessage = "velmorant-rejected";
inline constexpr const char* kReplyType = "ay";

// An answer longer than one piece goes one piece at a time, so neither side holds a second copy of the
// whole answer for sending it. The reply is then (transfer number, the answer's whole length in bytes,
// its first piece), and the web process asks for each further piece with a piece message (transfer
// number), whose reply is the piece's bytes ("ay"; none for a transfer the window does not hold).
inline constexpr const char* kLongReplyType = "(ttay)";
inline constexpr const char* kLongReplyFormat = "(tt@ay)";
inline constexpr const char* kLongReplyReadFormat = "(tt@ay)";
inline constexpr const char* kPieceMessage = "velmorant-piece";
inline constexpr const char* kPieceType = "(t)";
inline constexpr const char* kPieceFormat = "(t)";
inline constexpr std::size_t kPieceBytes = 1024 * 1024;

}  // namespace velmorant::bridge
