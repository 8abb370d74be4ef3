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
