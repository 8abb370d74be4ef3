#pragma once

// The 16 MiB $metadata documents that the scan's benchmarks share, made one way wherever they are used.

#include <cstddef>
#include <expected>
#include <string>

#include "testing/generated_edmx.hpp"
#include "testing/test_data.hpp"

namespace velmorant::bench {

inline constexpr std::size_t kDocumentBytes = 16 * 1024 * 1024;

inline constexpr const char* kReal1cPublication =
    "edmx/1c-accounting-partial-simpleodata-russian-metadata.xml";

// One 1C-style entity type with its properties laid out one attribute per line, as publications do.
inline void append_entity_type(std::string& out, std::size_t index) {
  std::string name = "Catalog_Номенклатура" + std::to_string(index);
  out +=
      "      <EntityType Name=\"" + name + "\">\n        <Key>\n          <PropertyRef Name=\"Ref_Key\"/>\n";
  out += "        </Key>\n        <Property Name=\"Ref_Key\"\n                  Type=\"Edm.Guid\"\n";
  out += "                  Nullable=\"false\"/>\n";
  for (int p = 0; p < 24; ++p) {
    out += "        <Property Name=\"Реквизит" + std::to_string(p) + (p % 3 == 0 ? "_Key" : "") + "\"\n";
    out += "                  Type=\"" + std::string(p % 3 == 0 ? "Edm.Guid" : "Edm.String") + "\"\n";
    out += "                  Nullable=\"true\"/>\n";
  }
  out += "        <NavigationProperty Name=\"Parent\"\n                  Relationship=\"StandardODATA." +
         name + "_Parent\"\n                  FromRole=\"Begin\"\n                  ToRole=\"End\"/>\n";
  out += "      </EntityType>\n";
}

// Entity types of two dozen properties each, their entity sets, then padding inside a comment: the worst
// case for the snapshot's records per byte.
inline std::string make_entity_types_document() {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<edmx:Edmx xmlns:edmx=\"http://schemas.microsoft.com/ado/2007/06/edmx\" Version=\"1.0\">\n"
      "  <edmx:DataServices xmlns:m=\"http://schemas.microsoft.com/ado/2007/08/dataservices/metadata\" "
      "m:DataServiceVersion=\"3.0\">\n"
      "    <Schema xmlns=\"http://schemas.microsoft.com/ado/2009/11/edm\" Namespace=\"StandardODATA\">\n";
  std::string container =
      "      <EntityContainer Name=\"EnterpriseV8\" m:IsDefaultEntityContainer=\"true\">\n";
  const std::string tail = "      </EntityContainer>\n    </Schema>\n  </edmx:DataServices>\n</edmx:Edmx>\n";
  std::string document = head;
  std::size_t index = 0;
  while (true) {
    std::string type;
    append_entity_type(type, index);
    std::string set = "        <EntitySet Name=\"Catalog_Номенклатура" + std::to_string(index) +
                      "\" EntityType=\"StandardODATA.Catalog_Номенклатура" + std::to_string(index) + "\"/>\n";
    if (document.size() + type.size() + container.size() + set.size() + tail.size() + 16 > kDocumentBytes)
      break;
    document += type;
    container += set;
    ++index;
  }
  document += container;
  std::size_t padding = kDocumentBytes - document.size() - tail.size();
  document += "<!--" + std::string(padding - 7, ' ') + "-->";
  document += tail;
  return document;
}

// A real 1C publication's schema repeated as it is: the mix of entity types, complex types, associations
// and function imports that publications carry (repeated types stay separate objects).
inline std::expected<std::string, std::string> make_repeated_1c_document() {
  auto original = testing::read_test_data(kReal1cPublication);
  if (!original) return std::unexpected(original.error());
  const std::size_t body_begin = original->find('>', original->find("<Schema")) + 1;
  const std::size_t body_end = original->rfind("</Schema>");
  if (body_begin == 0 || body_end == std::string::npos || body_end < body_begin)
    return std::unexpected("no schema in " + std::string(kReal1cPublication));
  const std::string head = original->substr(0, body_begin);
  const std::string body = original->substr(body_begin, body_end - body_begin);
  const std::string tail = original->substr(body_end);
  std::string document = head;
  while (document.size() + body.size() + tail.size() + 16 <= kDocumentBytes) document += body;
  document += "<!--" + std::string(kDocumentBytes - document.size() - tail.size() - 7, ' ') + "-->";
  document += tail;
  return document;
}

// The same publication with its 1C object names made unique in each copy, indented as served or not.
inline std::expected<std::string, std::string> make_scaled_1c_document(bool compact) {
  auto original = testing::read_test_data(kReal1cPublication);
  if (!original) return std::unexpected(original.error());
  return testing::scaled_edmx(*original, kDocumentBytes, compact);
}

// Small catalogs, all unmapped, so each also carries a warning: the largest reply for its document.
inline std::string make_small_catalogs_document() {
  return testing::generated_edmx(kDocumentBytes);
}

// Small catalogs of three properties and a key each, every one published by an entity set: the most
// objects and entity sets per byte, and a reply larger than the document without a single warning.
inline std::string make_published_catalogs_document() {
  const std::string head =
      R"(<?xml version="1.0" encoding="utf-8"?><edmx:Edmx Version="1.0" )"
      R"(xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx"><edmx:DataServices>)"
      R"(<Schema Namespace="StandardODATA" xmlns="http://schemas.microsoft.com/ado/2009/11/edm">)";
  const std::string container_head = R"(<EntityContainer Name="EnterpriseV8">)";
  const std::string tail = "</EntityContainer></Schema></edmx:DataServices></edmx:Edmx>";
  std::string types = head;
  std::string sets = container_head;
  for (std::size_t index = 0;; ++index) {
    const std::string name = "Catalog_Item" + std::to_string(index);
    const std::string type = R"(<EntityType Name=")" + name +
                             R"("><Key><PropertyRef Name="Ref_Key"/></Key>)" +
                             R"(<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>)" +
                             R"(<Property Name="Description" Type="Edm.String" Nullable="true"/>)" +
                             R"(<Property Name="Code" Type="Edm.String"/></EntityType>)";
    const std::string set =
        R"(<EntitySet Name=")" + name + R"(" EntityType="StandardODATA.)" + name + R"("/>)";
    if (types.size() + type.size() + sets.size() + set.size() + tail.size() > kDocumentBytes) break;
    types += type;
    sets += set;
  }
  std::string document = std::move(types);
  document += sets;
  document.append(kDocumentBytes - document.size() - tail.size(), ' ');
  document += tail;
  return document;
}

// Unmapped small catalogs to a little past the middle, then elements opened and never closed to the
// end, as a document may leave them: the most open elements a reader holds for its size.
inline std::string make_open_elements_document() {
  std::string document = testing::generated_edmx(kDocumentBytes * 9 / 16);
  document.resize(document.rfind("</Schema>"));
  while (document.size() + 3 <= kDocumentBytes) document += "<a>";
  document.append(kDocumentBytes - document.size(), ' ');
  return document;
}

// One catalog type, then `unit` repeated to 16 MiB between `open` and `close`: a document whose reply
// stays under a kilobyte however many records its reading makes (a lone "&" is read as itself).
inline std::string make_repeated_unit_document(const std::string& open, const std::string& unit,
                                               const std::string& close) {
  const std::string head =
      R"(<?xml version="1.0" encoding="utf-8"?><edmx:Edmx Version="1.0"><edmx:DataServices>)"
      R"(<Schema Namespace="StandardODATA"><EntityType Name="Catalog_A"/>)" +
      open;
  const std::string tail = close + "</Schema></edmx:DataServices></edmx:Edmx>";
  std::string document = head;
  document.reserve(kDocumentBytes);
  while (document.size() + unit.size() + tail.size() <= kDocumentBytes) document += unit;
  document.append(kDocumentBytes - document.size() - tail.size(), ' ');
  document += tail;
  return document;
}

}  // namespace velmorant::bench
