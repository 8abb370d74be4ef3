#pragma once

#include <cstddef>
#include <string>

namespace velmorant::testing {

// A well-formed 1C-style $metadata document of exactly `size` bytes (at least a few hundred): as many
// catalogs as fit, each with a key and a few properties, padded with blanks before the schema's end.
inline std::string generated_edmx(std::size_t size) {
  const std::string head =
      R"(<?xml version="1.0" encoding="utf-8"?><edmx:Edmx Version="1.0" )"
      R"(xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx"><edmx:DataServices>)"
      R"(<Schema Namespace="StandardODATA" xmlns="http://schemas.microsoft.com/ado/2009/11/edm">)";
  const std::string tail = "</Schema></edmx:DataServices></edmx:Edmx>";
  std::string document = head;
  document.reserve(size);
  for (std::size_t index = 0;; ++index) {
    const std::string n = std::to_string(index);
    const std::string entity = R"(<EntityType Name="Catalog_Item)" + n +
                               R"("><Key><PropertyRef Name="Ref_Key"/></Key>)" +
                               R"(<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/>)" +
                               R"(<Property Name="Description" Type="Edm.String" Nullable="true"/>)" +
                               R"(<Property Name="Code" Type="Edm.String"/>)" +
                               R"(<NavigationProperty Name="Parent" Relationship="StandardODATA.Parent)" + n +
                               R"(" FromRole="Begin" ToRole="End"/></EntityType>)";
    if (document.size() + entity.size() + tail.size() > size) break;
    document += entity;
  }
  if (document.size() + tail.size() < size) document.append(size - document.size() - tail.size(), ' ');
  document += tail;
  return document;
}

}  // namespace velmorant::testing

namespace velmorant::testing {

// A real publication's $metadata grown to exactly `size` bytes: the body of its Schema is repeated, each
// copy with its 1C object names made unique, and blanks pad the rest. With `compact`, runs of white space
// between the tags are dropped first, as a server that does not indent would send it.
inline std::string scaled_edmx(const std::string& original, std::size_t size, bool compact) {
  std::string base;
  if (compact) {
    base.reserve(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
      const char c = original[i];
      const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
      if (blank && !base.empty() && (base.back() == ' ' || base.back() == '>')) continue;
      if (c == '<' && !base.empty() && base.back() == ' ') base.pop_back();
      base += blank ? ' ' : c;
    }
  } else {
    base = original;
  }
  const std::size_t schema = base.find("<Schema");
  const std::size_t body_start = base.find('>', schema) + 1;
  const std::size_t body_end = base.rfind("</Schema>");
  const std::string head = base.substr(0, body_start);
  const std::string body = base.substr(body_start, body_end - body_start);
  const std::string tail = base.substr(body_end);
  static constexpr const char* prefixes[] = {"Catalog_",
                                             "Document_",
                                             "InformationRegister_",
                                             "AccumulationRegister_",
                                             "AccountingRegister_",
                                             "Constant_",
                                             "Task_",
                                             "BusinessProcess_",
                                             "ChartOfAccounts_",
                                             "ChartOfCharacteristicTypes_",
                                             "ExchangePlan_",
                                             "DocumentJournal_"};
  std::string document = head;
  document.reserve(size);
  for (std::size_t copy = 0;; ++copy) {
    std::string renamed = body;
    if (copy > 0) {
      for (const char* prefix : prefixes) {
        const std::string from{prefix};
        const std::string to = from + "c" + std::to_string(copy);
        for (std::size_t at = renamed.find(from); at != std::string::npos;
             at = renamed.find(from, at + to.size()))
          renamed.replace(at, from.size(), to);
      }
    }
    if (document.size() + renamed.size() + tail.size() > size) break;
    document += renamed;
  }
  if (document.size() + tail.size() < size) document.append(size - document.size() - tail.size(), ' ');
  document += tail;
  return document;
}

}  // namespace velmorant::testing
