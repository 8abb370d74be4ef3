#pragma once

// Entity type names chosen against a table that probes linearly over std::hash, whose seed is the same in
// every process: all of them fall in the first 1/256 of the slots such a table takes for them, so each
// insertion walks past all the ones before it. A table keyed per process must not care.

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::testing {

// The slots of the entity-set index before it was keyed: a power of two, at least 64, at least twice the
// sets.
inline std::size_t unkeyed_index_slots(std::size_t sets) {
  std::size_t size = 64;
  while (size < 2 * sets) size *= 2;
  return size;
}

// "k" and eight hex digits each; with `crowded`, only names whose std::hash lands in the first 1/256 of
// unkeyed_index_slots(count), else the first `count` such names in a row.
inline std::vector<std::string> entity_type_names(std::size_t count, bool crowded) {
  const std::size_t mask = unkeyed_index_slots(count) - 1;
  const std::size_t crowd = (mask + 1) / 256;
  std::vector<std::string> names;
  names.reserve(count);
  char name[16];
  for (unsigned n = 0; names.size() < count; ++n) {
    std::snprintf(name, sizeof name, "k%08x", n);
    if (crowded && (std::hash<std::string_view>{}(name)&mask) >= crowd) continue;
    names.emplace_back(name);
  }
  return names;
}

// A $metadata document of about `size` bytes: one catalog type, then entity sets naming types of
// entity_type_names(), as many as fit.
inline std::string entity_sets_document(std::size_t size, bool crowded) {
  const std::string head = R"(<edmx:Edmx><Schema><EntityType Name="Catalog_A"/><EntityContainer>)";
  const std::string tail = "</EntityContainer></Schema></edmx:Edmx>";
  const std::string line_head = R"(<EntitySet Name="s" EntityType=")";
  const std::string line_tail = "\"/>";
  const std::size_t line = line_head.size() + 9 + line_tail.size();
  const std::size_t count = (size - head.size() - tail.size()) / line;
  std::string document = head;
  document.reserve(size);
  for (const std::string& name : entity_type_names(count, crowded)) document += line_head + name + line_tail;
  document += tail;
  return document;
}

}  // namespace velmorant::testing
