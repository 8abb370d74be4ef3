/*
 * Tests the EDMX entity-model reader by turning each read into a compact text summary and
 * comparing summaries. A shared table of small documents fixes what one pass makes of each
 * element, attribute fault and entity reference. The same table is then replayed through
 * read_entity_model_split at every offset, so a reading in two parts must always agree with a
 * single pass. Further tests cover the split-point search on multi-megabyte generated documents,
 * the limits at which the later part gives up, the entity-set index under colliding hashes, the
 * text store across block ends, which values are kept as copies, the failure texts, type-name
 * normalization and Nullable parsing.
 */
#include "integrations/metadata/edmx_reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "testing/crowded_names.hpp"
#include "testing/generated_edmx.hpp"
#include "testing/test_data.hpp"

namespace velmorant {
namespace {

// A compact picture of a model: "Type{props|navs|keys}" per finished entity type, then "set:key=name".
std::string model_summary(const EdmxEntityModel& model) {
  // Every name in the model is an EdmxText handle that has to be resolved through model.text, so
  // the lambda turns each one into an owned string before it is concatenated.
  auto text = [&model](EdmxText t) { return std::string(model.text(t)); };
  std::string out;
  // Only types that reached the model's list appear here. Per the table below, a type still open
  // at the end of input, or dropped for a nested named type, is absent, and an empty model gives
  // an empty string.
  for (const EdmxEntityType& type : model.entity_types) {
    out += text(type.name) + "{";
    for (const EdmxProperty& p : model.properties_of(type))
      out += text(p.name) + ":" + text(p.type_name) + (p.nullable ? "" : "!") + ",";
    out += "|";
    for (const EdmxNavigationProperty& n : model.navigation_properties_of(type))
      out += text(n.name) + ":" + text(n.type_name) + ",";
    out += "|";
    // Keys print in the order keys_of returns them; the "keys sorted and once" row expects "a,b,"
    // from PropertyRefs b, a, b.
    for (EdmxText key : model.keys_of(type)) out += text(key) + ",";
    out += "} ";
  }
  // Sets are listed by key, which is the type name after the last dot, not in document order. That
  // is why the row whose key is empty ("set:=S3") comes before T1 and T2.
  for (const auto& [key, name] : model.entity_sets.entries_in_key_order())
    out += "set:" + std::string(key) + "=" + text(name) + " ";
  return out;
}

// Folds a failure into the same string space as a summary, so a table row can expect either a
// model or an error reason with one comparison.
std::string summary_of(const std::expected<EdmxEntityModel, MetadataBuildFailure>& model) {
  if (!model) return "error: " + model.error().reason;
  return model_summary(*model);
}

// One-pass reading, used as the reference the split readings are compared with.
std::string read_summary(std::string_view text) {
  return summary_of(read_entity_model(text));
}

// These are the exact reason texts that FailuresCarryTheXmlParseTexts checks on the error itself,
// prefixed with "error: " as summary_of writes them.
constexpr std::string_view kNotWellFormed = "error: The OData $metadata response is not well-formed XML.";
constexpr std::string_view kBadAttribute = "error: An XML attribute could not be parsed.";

// One row: a label streamed into failure messages, the input document, and the expected summary or
// error text.
struct EventTableCase {
  std::string_view what;
  std::string_view text;
  std::string_view summary;
};

// What one pass makes of small documents, element by element.
std::vector<EventTableCase> event_table_cases() {
  // The rows fix several rules. Types finish in end-tag order, so a self-closing inner type prints
  // before its outer one. A nameless type's end tag ends the outer type. Attributes are read only
  // until the needed values are found, so a broken attribute after Name passes while one before it
  // fails. Entity references are replaced only in kept values, and a lone '&' is fatal in
  // character data but kept as it is in an attribute value.
  return {
      {"empty text", "", ""},
      {"no recognised elements", "<edmx:Edmx><Schema><ComplexType Name=\"X\"/></Schema></edmx:Edmx>", ""},
      {"a full entity type",
       R"(<EntityType Name="Catalog_A"><Key><PropertyRef Name="Ref_Key"/></Key>)"
       R"(<Property Name="Ref_Key" Type="Edm.Guid" Nullable="false"/><Property Name="T" Type="Edm.String"/>)"
       R"x(<NavigationProperty Name="Owner" Type="Collection(NS.Catalog_B)"/></EntityType>)x",
       "Catalog_A{Ref_Key:Edm.Guid!,T:Edm.String,|Owner:NS.Catalog_B,|Ref_Key,} "},
      {"keys sorted and once",
       R"(<EntityType Name="A"><Key><PropertyRef Name="b"/><PropertyRef Name="a"/>)"
       R"(<PropertyRef Name="b"/></Key></EntityType>)",
       "A{||a,b,} "},
      {"self-closing type finishes at once while another is current",
       R"(<EntityType Name="Outer"><EntityType Name="Inner"/><Property Name="P" Type="T"/></EntityType>)",
       "Inner{||} Outer{P:T,||} "},
      {"nameless start tag: its end tag finishes the outer type",
       R"(<S><EntityType Name="Outer"><EntityType><Property Name="P" Type="T"/></EntityType>)"
       R"(<Property Name="Q" Type="T"/></EntityType></S>)",
       "Outer{P:T,||} "},
      {"nameless type with nothing current drops its properties",
       R"(<EntityType><Property Name="P" Type="T"/></EntityType>)", ""},
      {"named type inside another drops the outer one",
       R"(<EntityType Name="Outer"><Property Name="P" Type="T"/><EntityType Name="Inner"><Property Name="Q" Type="T"/>)"
       R"(</EntityType></EntityType>)",
       "Inner{Q:T,||} "},
      {"document ending inside a type",
       R"(<EntityType Name="Done"/><EntityType Name="Open"><Property Name="P" Type="T"/>)", "Done{||} "},
      {"members outside any type are dropped",
       R"(<S><Property Name="P" Type="T"/><NavigationProperty Name="N" Type="T"/><Key><PropertyRef Name="K"/></Key></S>)",
       ""},
      {"Key outside a type does not set the flag",
       R"(<Key><EntityType Name="A"><PropertyRef Name="K"/></EntityType></Key>)", "A{||} "},
      {"PropertyRef outside Key ignored", R"(<EntityType Name="A"><PropertyRef Name="K"/></EntityType>)",
       "A{||} "},
      {"empty-element Key has no effect",
       R"(<EntityType Name="A"><Key/><PropertyRef Name="K"/></EntityType>)", "A{||} "},
      {"Key end tag with a blank closes Key",
       R"(<EntityType Name="A"><Key><PropertyRef Name="K"/></Key ><PropertyRef Name="L"/></EntityType>)",
       "A{||K,} "},
      {"prefixed names recognised",
       R"(<edm:EntityType Name="A"><edm:Property Name="P" Type="T"/></edm:EntityType>)", "A{P:T,||} "},
      {"local names are case-sensitive", R"(<EntityType Name="A"><property Name="P" Type="T"/></EntityType>)",
       "A{||} "},
      {"property without Name or Type dropped",
       R"(<EntityType Name="A"><Property Type="T"/><Property Name="P"/><NavigationProperty Name="N"/>)"
       R"(<NavigationProperty Type="T"/></EntityType>)",
       "A{||} "},
      {"entity sets anywhere, keyed after the last dot",
       R"(<EntitySet Name="S1" EntityType="NS.Sub.T1"/><EntityType Name="A"><EntitySet Name="S2" EntityType="T2"/>)"
       R"(</EntityType><EntitySet Name="S3" EntityType="NS."/><EntitySet Name="S4"/><EntitySet EntityType="X"/>)",
       "A{||} set:=S3 set:T1=S1 set:T2=S2 "},
      {"later entity set for the same type wins",
       R"(<EntitySet Name="First" EntityType="NS.T"/><EntitySet Name="Second" EntityType="Other.T"/>)",
       "set:T=Second "},
      {"end tag of another element", R"(<EntityType Name="A"></Property>)", kNotWellFormed},
      {"end tag after the root closed", R"(<Schema></Schema></Schema>)", kNotWellFormed},
      {"lone & in character data", R"(<Schema>a & b</Schema>)", kNotWellFormed},
      {"lone & in an attribute value", R"(<EntityType Name="A & B"/>)", "A & B{||} "},
      {"two Name attributes: the first counts", R"(<EntityType Name="A" Name="B"/>)", "A{||} "},
      {"broken attribute after Name", R"(<EntityType Name="A" broken/>)", "A{||} "},
      {"broken attribute before Name", R"(<EntityType broken Name="A"/>)", kBadAttribute},
      {"broken attribute on a member outside any type", R"(<S><Property broken/></S>)", kBadAttribute},
      {"PropertyRef outside Key is not even read",
       R"(<EntityType Name="A"><PropertyRef broken/></EntityType>)", "A{||} "},
      {"broken Nullable after Name and Type is read",
       R"(<EntityType Name="A"><Property Name="P" Type="T" x/></EntityType>)", kBadAttribute},
      {"broken attribute after the three property lookups",
       R"(<EntityType Name="A"><Property Name="P" Type="T" Nullable="false" broken/></EntityType>)",
       "A{P:T!,||} "},
      {"broken attribute between Name and Type",
       R"(<EntityType Name="A"><Property Name="P" broken Type="T"/></EntityType>)", kBadAttribute},
      {"without Name the whole tag is read", R"(<S><Property Type="T" broken/></S>)", kBadAttribute},
      {"broken attribute after an entity set's two", R"(<EntitySet Name="S" EntityType="N.T" x/>)",
       "set:T=S "},
      {"entities in kept values are replaced",
       R"(<EntityType Name="A"><Property Name="a&amp;b" Type=" Collection(N.T&lt;1&gt;) " Nullable="&#102;alse"/>)"
       R"(<EntitySet Name="S&apos;" EntityType="N.&quot;T"/></EntityType>)",
       "A{a&b:N.T<1>,||} set:\"T=S' "},
      {"a reader fault after a good model loses it", R"(<EntityType Name="A"/></S>)", kNotWellFormed},
      {"byte-order mark skipped", "\xEF\xBB\xBF<EntityType Name=\"A\"/>", "A{||} "},
  };
}

// Each row is read in one pass, and its label is attached to the failure so a failing row is
// named.
TEST(EdmxEntityModelReader, FollowsTheEventTable) {
  for (const EventTableCase& c : event_table_cases()) EXPECT_EQ(read_summary(c.text), c.summary) << c.what;
}

// Same as read_summary but through read_entity_model_split, with the second part starting at
// `split`. Callers also pass size(), size()+1 and std::string::npos.
std::string split_summary(std::string_view text, std::size_t split) {
  return summary_of(read_entity_model_split(text, split));
}

// Read in two parts at once, a document gives what one pass gives wherever the second part starts: at a
// tag, inside one, inside a comment or a value that looks like a tag, with elements open or types open.
TEST(EdmxEntityModelReader, ReadsInTwoPartsAsInOne) {
  // Starts from the whole event table, so every one-pass rule is also checked at every split
  // offset.
  std::vector<EventTableCase> cases = event_table_cases();
  // In these rows the state at the split has to carry across. The later part must close elements
  // opened before it and let a later entity set replace an earlier one for the same key. Texts
  // stored with replaced entities, from both parts, must stay readable in the joined model.
  const std::vector<EventTableCase> across_the_split = {
      {"sets for one type on both sides, the later one winning",
       R"(<S><EntitySet Name="First" EntityType="NS.T"/><EntityType Name="T"/>)"
       R"(<EntityType Name="U"/><EntitySet Name="Second" EntityType="NS.T"/></S>)",
       "T{||} U{||} set:T=Second "},
      {"kept values with entities on both sides",
       R"(<S><EntityType Name="a&amp;b"><Property Name="&lt;p&gt;" Type="T"/></EntityType>)"
       R"(<EntityType Name="c&amp;d"/><EntitySet Name="S&apos;" EntityType="N.c&amp;d"/></S>)",
       "a&b{<p>:T,||} c&d{||} set:c&d=S' "},
      {"a tag inside a comment or a value is no tag",
       R"(<S><!-- <EntityType Name="X"> --><EntityType Name="A" Doc="<EntityType Name='Y'>"/>)"
       R"(<![CDATA[<EntityType Name="Z"/>]]><EntityType Name="B"/></S>)",
       "A{||} B{||} "},
      {"end tags after the split close what opened before it",
       R"(<edmx:Edmx><Schema><EntityType Name="A"/></Schema><Schema><EntityType Name="B"/></Schema></edmx:Edmx>)",
       "A{||} B{||} "},
      {"an end tag after the split that closes the wrong element", R"(<A><B><EntityType Name="X"/></A></B>)",
       kNotWellFormed},
      {"a stored text before the split and a plain set name after it",
       R"(<S><EntityType Name="a&amp;b"/><EntitySet Name="Plain" EntityType="N.U"/></S>)",
       "a&b{||} set:U=Plain "},
      {"an open key list at the split",
       R"(<EntityType Name="A"><Key><EntityType Name="B"></EntityType><EntityType Name="C">)"
       R"(<PropertyRef Name="K"/></EntityType></Key></EntityType>)",
       "B{||} C{||K,} "},
  };
  cases.insert(cases.end(), across_the_split.begin(), across_the_split.end());
  for (const EventTableCase& c : cases) {
    EXPECT_EQ(read_summary(c.text), c.summary) << c.what;
    // split runs from 0 through size()+1, covering an empty first part, an empty second part and
    // an offset past the text. For the empty document that means splits 0 and 1.
    for (std::size_t split = 0; split <= c.text.size() + 1; ++split)
      EXPECT_EQ(split_summary(c.text, split), c.summary) << c.what << ", second part from " << split;
  }
}

// The real documents, split before every tag of a stretch and at many other places, and a document large
// enough that the reader splits it of its own accord.
TEST(EdmxEntityModelReader, ReadsRealDocumentsInTwoPartsAsInOne) {
  // edmx_documents lists the real metadata files. A missing list or an unreadable file stops the
  // test with its error instead of comparing nothing.
  const auto documents = testing::edmx_documents();
  ASSERT_TRUE(documents.has_value()) << documents.error();
  for (const auto& path : *documents) {
    const auto text = testing::read_whole_file(path);
    ASSERT_TRUE(text.has_value()) << text.error();
    // The reference reading uses npos as the split, so each comparison below isolates the effect
    // of forcing a split at one offset.
    const std::string one_pass = split_summary(*text, std::string::npos);
    std::vector<std::size_t> splits;
    // Up to 64 splits fall on consecutive '<' from a third of the way in, so each second part
    // starts exactly at a tag. For a 90,000-byte file these are the first 64 tags after offset
    // 30,000.
    for (std::size_t at = text->find('<', text->size() / 3); at != std::string::npos && splits.size() < 64;
         at = text->find('<', at + 1))
      splits.push_back(at);
    // Next, evenly spaced offsets land anywhere, mostly inside tags and text. With a step of
    // size/29+1, a 100,000-byte file gets a step of 3,449 and 29 offsets: 1, 3,450, 6,899 and so
    // on.
    for (std::size_t at = 1; at < text->size(); at += text->size() / 29 + 1) splits.push_back(at);
    for (std::size_t split : splits)
      EXPECT_EQ(split_summary(*text, split), one_pass) << path << ", second part from " << split;
  }
  // generated_edmx takes a byte size; 5 << 20 is 5,242,880 bytes. Its one-pass summary must equal
  // its npos split summary.
  const std::string large = testing::generated_edmx(std::size_t{5} << 20);
  EXPECT_EQ(read_summary(large), split_summary(large, std::string::npos));
}

// Appends whole units until the result reaches at least `bytes`, so it can overshoot:
// repeated("<?", 5) gives "<?<?<?", 6 bytes.
std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// A generated document of a little over 4 MiB with `middle` put before the entity type nearest a
// quarter of its length before the middle, so that `middle` covers the middle of the result.
std::string with_middle(const std::string& middle) {
  // Taking the document as 4 MiB and a 1 MiB middle, the search for "<EntityType" starts about
  // 262,000 bytes before offset 2,097,152. The inserted middle then runs from about 1.84 MB to
  // 2.88 MB of a 5.24 MB result, whose midpoint, about 2.62 MB, falls inside it.
  std::string document = testing::generated_edmx(std::size_t{4} << 20);
  document.insert(document.find("<EntityType", document.size() / 2 - middle.size() / 4), middle);
  return document;
}

// Markup that the reader takes as one event, or none, but that holds what a search for a tag could take
// for many: the split is found in a small part of what one pass reads, and the reading gives what one
// pass gives.
TEST(EdmxEntityModelReader, FindsTheSplitPointInASmallPartOfOnePass) {
  struct Case {
    std::string_view what;
    std::string middle;
  };
  // 1 MiB of filler per case. repeated rounds up to a whole unit, so each middle is at least this
  // long plus its opening and closing markup.
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  // Each middle is a single comment, CDATA section, attribute value or processing instruction. Its
  // content is built from fragments that begin like tags or markup, up to a million of them, which
  // a naive scan for '<' would each have to examine.
  const std::vector<Case> cases = {
      {"nothing in the way", ""},
      {"a comment full of <", "<!--" + std::string(kBytes, '<') + "-->"},
      {"a comment full of <![", "<!--" + repeated("<![", kBytes) + "-->"},
      {"a comment full of <?", "<!--" + repeated("<?", kBytes) + "-->"},
      {"a comment full of unclosed entity type tags", "<!--" + repeated("<EntityType", kBytes) + "-->"},
      {"a comment full of entity type end tags", "<!--" + repeated("</edm:EntityType>", kBytes) + "-->"},
      {"CDATA full of prefixed names", "<![CDATA[" + repeated("<edm:EntityType ", kBytes) + "]]>"},
      {"a value full of entity type tags",
       "<Documentation Text=\"" + repeated("<EntityType Name='Y'>", kBytes) + "\"/>"},
      {"a processing instruction full of them", "<?pi " + repeated("<EntityType Name=\"Y\">", kBytes) + "?>"},
  };
  for (const Case& c : cases) {
    const std::string document = with_middle(c.middle);
    // The search result carries the chosen split together with the bytes it scanned and the bytes
    // it probed.
    const EdmxSplitSearch search = find_split_point(document);
    // One pass reads every byte once.
    EXPECT_LT(search.bytes_searched + search.probe_bytes, document.size() / 4) << c.what;
    EXPECT_EQ(read_summary(document), split_summary(document, std::string::npos)) << c.what;
  }
  // Without filler the search must settle on an offset; npos here would mean no split was chosen.
  const std::string plain = with_middle("");
  EXPECT_NE(find_split_point(plain).split, std::string::npos)
      << "a plain large document is read in two parts";
}

// End tags of entity types are no place to split, and looking at them costs no probe: past a middle of
// megabytes of them the first start tag is where the split falls.
TEST(EdmxEntityModelReader, FindsTheSplitPastAMiddleOfEndTagsWithOneProbe) {
  // The middle is one comment holding 5 MiB of entity-type end tags, with and without prefix.
  std::string document = testing::generated_edmx(std::size_t{4} << 20);
  const std::string middle =
      "<!--" + repeated("</EntityType></edm:EntityType>", std::size_t{5} << 20) + "-->";
  // The comment goes in before the first start tag past 256 KiB (1 << 18). The two assertions
  // confirm it begins before the midpoint and ends after it.
  const std::size_t middle_at = document.find("<EntityType", std::size_t{1} << 18);
  document.insert(middle_at, middle);
  ASSERT_LT(middle_at, document.size() / 2);
  ASSERT_GT(middle_at + middle.size(), document.size() / 2) << "the middle covers the middle";

  const EdmxSplitSearch search = find_split_point(document);
  ASSERT_NE(search.split, std::string::npos);
  // The expected split is the first "<EntityType" after the comment, the first start tag beyond
  // the middle.
  EXPECT_EQ(search.split, document.find("<EntityType", middle_at + middle.size()));
  // Exactly one probe, the one at that start tag, may be spent.
  EXPECT_EQ(search.probes, 1u);
  // The split found is also fed back explicitly and must read like the npos reading.
  EXPECT_EQ(split_summary(document, search.split), split_summary(document, std::string::npos));
}

// A second part that starts inside markup, where what it takes for tags would pile up, gives up within a
// few dozen of them; so does one that nests deeper than a publication does. The reading goes on as one
// pass.
TEST(EdmxEntityModelReader, TheSecondPartGivesUpBeforeItsListsGrow) {
  struct Case {
    std::string_view what;
    std::string rest;  // after the split
  };
  // 100,000 tags per unit put 300,000 to 400,000 tag-like pieces after the split, far more than
  // kLaterPartMostOpen, so only an early give-up keeps the later part's lists short.
  constexpr std::size_t kTags = 100000;
  const std::string type = R"(<EntityType Name="X">)";
  // In the first two rows the split lies inside a comment the later part never saw open. It
  // therefore reads either 300,000 unclosed <a> or 400,000 </a> closing elements opened before its
  // start. The third row is legal markup nested 300,000 deep.
  const std::vector<Case> cases = {
      {"start tags inside a comment", type + repeated("<a>", 3 * kTags) + "-->"},
      {"end tags inside a comment", type + "</EntityType>" + repeated("</a>", 4 * kTags) + "-->"},
      {"a legal nesting deeper than a publication's",
       type + "</EntityType>" + repeated("<a>", 3 * kTags) + repeated("</a>", 4 * kTags)},
  };
  const std::string head = R"(<edmx:Edmx><Schema><EntityType Name="A"/>)";
  const std::string tail = "</Schema></edmx:Edmx>";
  for (const Case& c : cases) {
    // Rows ending in "-->" get an opening "<!-- " before rest, so the split at `type` falls inside
    // that comment, while one pass reads it all as comment text.
    const bool in_comment = c.rest.ends_with("-->");
    const std::string document = head + (in_comment ? "<!-- " : "") + c.rest + tail;
    const std::size_t split = document.find(type);
    // The flag is false here, so nothing asks the later part to stop; any stop comes from its own
    // limits. Set to true below, it reads nothing.
    const std::atomic<bool> go_on{false};
    auto later = read_later_part(document, split, go_on);
    ASSERT_TRUE(later.has_value()) << c.what;
    // A give-up is a present result with no model, distinct from an error.
    EXPECT_FALSE(later->model.has_value()) << c.what;
    // The list of elements closed before the start may reach at most one more entry than
    // kLaterPartMostOpen.
    EXPECT_LE(later->closed_before_start.size(), kLaterPartMostOpen + 1) << c.what;
    // read_to is how far it got. Fewer than 8 bytes per allowed entry beyond the split proves it
    // stopped within a few dozen of the 3- and 4-byte tags.
    EXPECT_LT(later->read_to - split, 8 * kLaterPartMostOpen) << c.what << ": it read on";
    // The full split reading must still match read_summary.
    EXPECT_EQ(split_summary(document, split), read_summary(document)) << c.what;
  }
  // Told to stop, it reads nothing.
  const std::string document = head + type + "</EntityType>" + tail;
  const std::atomic<bool> stop{true};
  auto stopped = read_later_part(document, document.find(type), stop);
  ASSERT_TRUE(stopped.has_value());
  EXPECT_FALSE(stopped->model.has_value());
  // read_to equal to the split offset shows that no byte was consumed.
  EXPECT_EQ(stopped->read_to, document.find(type));
}

// Names that crowd the first slots of a table under std::hash cost the index no more than names in a
// row: the work of building it and of finding every name stays a few slots per set.
TEST(EdmxEntityModelReader, EntitySetNamesChosenToCollideDoNotCrowdTheIndex) {
  constexpr std::size_t kSets = 16384;
  std::size_t probed[2] = {};
  // Runs once with names in sequence and once with names that entity_type_names builds to crowd
  // std::hash slots, recording slots_probed for each run.
  for (const bool crowded : {false, true}) {
    const std::vector<std::string> names = testing::entity_type_names(kSets, crowded);
    EntitySetMap map;
    // Every set maps to an empty EdmxText; only the keys affect probing.
    for (const std::string& name : names) map.add(name, EdmxText{});
    // index() builds the lookup table after all adds, and every find in this test runs after it.
    map.index();
    ASSERT_EQ(map.size(), kSets);
    for (const std::string& name : names) ASSERT_TRUE(map.find(name).has_value()) << name;
    // A lookup for an absent name must also end, and its probes count too.
    EXPECT_FALSE(map.find("k-absent").has_value());
    probed[crowded] = map.slots_probed();
  }
  // Names in sequence must average under 8 slots per set, under 131,072 for 16,384 sets. Crowded
  // names may use less than three times what the sequential run used.
  EXPECT_LT(probed[false], 8 * kSets) << "names in a row";
  EXPECT_LT(probed[true], 3 * probed[false]) << "crowding names";
}

// Texts kept in the store read back as added, across the ends of its blocks and past a block's size, and
// after an earlier store has taken over its blocks and gone on adding to them.
TEST(EdmxTextStore, GivesBackEveryTextWhereverItLies) {
  struct Case {
    std::string_view what;
    std::vector<std::size_t> first;   // sizes of the texts added to the earlier store
    std::vector<std::size_t> second;  // and to the later one, before the earlier takes it over
  };
  // kBlock is 65,536 bytes. The rows place texts so they end exactly at a block end, overflow what
  // is left, or exceed a whole block.
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::vector<Case> cases = {
      {"short texts", {1, 2, 3}, {4, 5}},
      {"a text that just fills the first block, then one more", {kBlock - 1, 1, 1}, {1}},
      {"a text that does not fit what is left", {kBlock - 1, 2, 5}, {kBlock - 3, 4}},
      {"texts of a block's size and longer, then short ones", {3, kBlock + 7, 4}, {kBlock, 5, kBlock + 1}},
      {"empty texts", {5, 0, 6}, {0}},
      {"a later store without texts", {5}, {}},
      {"an earlier store without texts", {}, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Added {
      std::string text;
      std::uint32_t offset = 0;
    };
    std::vector<Added> added;
    EdmxTextStore first;
    EdmxTextStore second;
    auto add = [&added](EdmxTextStore& store, std::size_t size) {
      // Each text is filled with a letter that cycles with the number of texts added so far and
      // ends in 'z', so a wrong offset or a cut text differs. The 28th text, for example, is
      // filled with 'b'.
      std::string text(size, static_cast<char>('a' + added.size() % 26));
      if (!text.empty()) text.back() = 'z';
      // The offset that add returns, together with the text's length, retrieves the text through
      // at.
      const std::uint32_t offset = store.add(text);
      added.push_back({std::move(text), offset});
    };
    for (std::size_t size : c.first) add(first, size);
    const std::size_t earlier = added.size();
    for (std::size_t size : c.second) add(second, size);
    // The earlier store's texts are checked once before the join and again after it.
    for (std::size_t i = 0; i < earlier; ++i)
      EXPECT_EQ(first.at(added[i].offset, added[i].text.size()), added[i].text) << i;

    // append puts the later store's texts behind the earlier store's and returns the shift their
    // offsets need, which is then added to each later text's recorded offset.
    const std::uint32_t moved_by = first.append(std::move(second));
    for (std::size_t i = earlier; i < added.size(); ++i) added[i].offset += moved_by;
    // A short text and a full block-sized one are added after the join, to show the joined store
    // still takes texts without disturbing the earlier ones.
    add(first, 9);
    add(first, kBlock);
    for (std::size_t i = 0; i < added.size(); ++i)
      EXPECT_EQ(first.at(added[i].offset, added[i].text.size()), added[i].text) << i << " after the join";
  }
}

// A value that an entity reference changes is kept as a copy; one with a lone "&", which no reference
// changes, is the document's own slice like any other.
TEST(EdmxEntityModelReader, KeepsACopyOnlyOfValuesThatReferencesChange) {
  struct Case {
    std::string_view what;
    std::string_view text;
    bool stored;
  };
  // Only a predefined entity such as &amp; or &lt; changes a value. '&lt' without ';', a lone '&'
  // and the numeric &#65; stay verbatim, so only the last two rows are kept as copies.
  const std::vector<Case> cases = {
      {"a plain name", R"(<EntityType Name="A"/>)", false},
      {"a lone &", R"(<EntityType Name="&"/>)", false},
      {"an & before a reference that is not one", R"(<EntityType Name="&lt"/>)", false},
      {"a numeric reference, left as it is", R"(<EntityType Name="&#65;"/>)", false},
      {"a predefined entity", R"(<EntityType Name="&amp;"/>)", true},
      {"a lone & beside a predefined entity", R"(<EntityType Name="& &lt;"/>)", true},
  };
  for (const Case& c : cases) {
    auto model = read_entity_model(c.text);
    ASSERT_TRUE(model.has_value()) << c.what;
    ASSERT_EQ(model->entity_types.size(), 1u) << c.what;
    // name.stored is 1 for a copied text and 0 for a slice of the document.
    EXPECT_EQ(model->entity_types[0].name.stored, c.stored ? 1u : 0u) << c.what;
  }
}

TEST(EdmxEntityModelReader, FailuresCarryTheXmlParseTexts) {
  // A mismatched end tag gives the well-formedness failure and an unquoted attribute value gives
  // the attribute failure. Both are of kind xml_parse, with the same advice text.
  auto failure = read_entity_model("<a></b>");
  ASSERT_FALSE(failure.has_value());
  EXPECT_EQ(failure.error(), (MetadataBuildFailure{MetadataBuildFailureKind::xml_parse,
                                                   "The OData $metadata response is not well-formed XML.",
                                                   "Check the 1C OData publication and retry the scan."}));
  auto attribute = read_entity_model("<EntitySet Name='S' EntityType=T/>");
  ASSERT_FALSE(attribute.has_value());
  EXPECT_EQ(attribute.error(), (MetadataBuildFailure{MetadataBuildFailureKind::xml_parse,
                                                     "An XML attribute could not be parsed.",
                                                     "Check the 1C OData publication and retry the scan."}));
}

TEST(EdmxEntityModelReader, NormalizesTypeNames) {
  struct Case {
    std::string_view what;
    std::string_view text;
    std::string_view normalized;
  };
  // Both ends are trimmed, including multi-byte blanks, and each Collection( ... ) wrapper is
  // peeled together with the blanks inside it. A value missing its ')' is only trimmed.
  // "Collection)" is 11 bytes, one short of the smallest wrapper, "Collection()", at 12.
  const std::vector<Case> cases = {
      {"plain", "Edm.String", "Edm.String"},
      {"trimmed", " \t Edm.String\n", "Edm.String"},
      {"collection", "Collection(NS.T)", "NS.T"},
      {"nested with blanks", "Collection( Collection( X ) )", "X"},
      {"empty collection", "Collection()", ""},
      {"no closing parenthesis", " Collection(NS.T ", "Collection(NS.T"},
      {"eleven bytes is too short", "Collection)", "Collection)"},
      {"unicode blanks trimmed", "\xC2\xA0NS.T\xE3\x80\x80", "NS.T"},
      {"other wrappers kept", "Ref(NS.T)", "Ref(NS.T)"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_type_name(c.text), c.normalized) << c.what;
}

TEST(EdmxEntityModelReader, ParsesNullable) {
  struct Case {
    std::string_view text;
    bool nullable;
  };
  // Only the exact word false, in any letter case, makes a property non-nullable. Blanks around
  // it, other words, "0" and the empty value all leave it nullable.
  const std::vector<Case> cases = {{"false", false}, {"FALSE", false}, {"fAlSe", false}, {"true", true},
                                   {"0", true},      {"no", true},     {"", true},       {" false", true},
                                   {"false ", true}, {"falsey", true}};
  for (const Case& c : cases) EXPECT_EQ(parse_nullable(c.text), c.nullable) << "'" << c.text << "'";
  // An absent attribute means nullable.
  EXPECT_EQ(read_summary(R"(<EntityType Name="A"><Property Name="P" Type="T"/></EntityType>)"), "A{P:T,||} ");
}

}  // namespace
}  // namespace velmorant
