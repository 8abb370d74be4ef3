/*
 * Tests a pull-style XML reader that yields one event per call to next(): start, end and
 * self-closing tags, an "other" event for text, comments, CDATA, instructions or a document type,
 * then end of input, or else an error. The reader keeps a stack of open elements and checks each
 * end tag against the innermost one by exact name. A tag's attribute text is kept raw, and
 * read_xml_attribute decodes one attribute from it on demand. Most tests compare short event
 * traces, while others drive next() by hand and inspect position(), open_depth() and
 * innermost_open_elements().
 */
#include "integrations/metadata/xml_pull_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorant {
namespace {

// The events of a whole text as short words ("<a", "</a", "<a/", "~" for any other event), or "error".
std::string event_trace(std::string_view text) {
  XmlPullReader reader(text);
  std::string trace;
  // The 1000-event cap makes a reader that stops advancing end in "runaway" instead of hanging the
  // test.
  for (int guard = 0; guard < 1000; ++guard) {
    auto event = reader.next();
    // Events read before the failure stay in the trace, which is why the failure tests check
    // ends_with("error") rather than equality.
    if (!event) return trace + "error";
    switch (event->kind) {
      case XmlEventKind::start_tag:
        trace.append("<").append(event->tag.name).append(" ");
        break;
      case XmlEventKind::end_tag:
        trace.append("</").append(event->tag.name).append(" ");
        break;
      case XmlEventKind::empty_element_tag:
        trace.append("<").append(event->tag.name).append("/ ");
        break;
      case XmlEventKind::other:
        trace += "~ ";
        break;
      case XmlEventKind::end_of_input:
        return trace + "end";
    }
  }
  return trace + "runaway";
}

TEST(XmlPullReader, DeliversOneEventPerConstruct) {
  struct Case {
    std::string_view what;
    std::string_view text;
    std::string_view trace;
  };
  // A byte-order mark yields no event, while a declaration or document type yields one "~". A
  // quoted > inside an attribute or entity value does not end the tag, and blanks may follow an
  // end-tag name. Prefixed names are kept whole and never validated. The reader accepts two roots
  // and an unclosed root at end of input, reporting end without error.
  const std::vector<Case> cases = {
      {"empty text", "", "end"},
      {"byte-order mark only", "\xEF\xBB\xBF", "end"},
      {"byte-order mark before the declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", "~ <a/ end"},
      {"self-closing tag is one event", "<a><b x='1'/></a>", "<a <b/ </a end"},
      {"text, comment, CDATA, instruction", "<a>t<!-- <b> --><![CDATA[<c>&]]><?p x?></a>",
       "<a ~ ~ ~ ~ </a end"},
      {"document type with an internal subset", "<!DOCTYPE a [<!ENTITY e \"x>y\">]><a/>", "~ <a/ end"},
      {"blank after the end-tag name", "<Key></Key \n>", "<Key </Key end"},
      {"quoted > inside an attribute", "<a x=\"1>2\" y='>'>t</a>", "<a ~ </a end"},
      {"prefixed names kept whole", "<edmx:Edmx><edm:EntityType/></edmx:Edmx>",
       "<edmx:Edmx <edm:EntityType/ </edmx:Edmx end"},
      {"references in text", "<a>&amp;&#x41;&unknown;</a>", "<a ~ </a end"},
      {"a lone & in an attribute", "<a x=\"a & b\"/>", "<a/ end"},
      {"two roots and an unclosed root", "<a/><b><c/>", "<a/ <b <c/ end"},
      {"names are not checked", "<1:2:3></1:2:3>", "<1:2:3 </1:2:3 end"},
  };
  for (const Case& c : cases) EXPECT_EQ(event_trace(c.text), c.trace) << c.what;
}

TEST(XmlPullReader, FailsOnBrokenStructure) {
  struct Case {
    std::string_view what;
    std::string_view text;
  };
  // End tags must match the innermost open element exactly, including case. Every construct must
  // close before the input ends. In text, an & must reach ; before another & or a <. A tag needs a
  // name straight after <, and only blanks may follow an end-tag name.
  const std::vector<Case> cases = {
      {"end tag of another element", "<EntityType></Property>"},
      {"end tag with nothing open", "</a>"},
      {"end tag after the root closed", "<a></a></a>"},
      {"end tag differing only in case", "<a></A>"},
      {"unclosed start tag", "<a x=\"1\""},
      {"unclosed quote swallows the tag end", "<a x=\"1>"},
      {"unclosed end tag", "<a></a"},
      {"unclosed comment", "<a><!-- x"},
      {"unclosed CDATA", "<a><![CDATA[x"},
      {"unclosed instruction", "<?xml version=\"1.0\""},
      {"unclosed document type", "<!DOCTYPE a [ <!ENTITY e 'x'> "},
      {"unclosed other <! construct", "<!foo"},
      {"lone & in text", "<a>a & b</a>"},
      {"& reaching the next & first", "<a>&amp &lt;</a>"},
      {"& reaching a tag first", "<a>&amp</a>"},
      {"& at the end of the input", "<a/>&"},
      {"< alone at the end", "<a/><"},
      {"no name in a tag", "<a>< b/></a>"},
      {"garbage after the end-tag name", "<a></a b>"},
  };
  for (const Case& c : cases) {
    std::string trace = event_trace(c.text);
    EXPECT_TRUE(trace.ends_with("error")) << c.what << ": " << trace;
  }
}

// Open elements are told apart by their names wherever their tags lie: near each other or megabytes
// apart, with names that are prefixes of one another, and again after the stack has emptied.
TEST(XmlPullReader, ChecksEndTagsAgainstElementsOpenedAtAnyDistance) {
  struct Case {
    std::string_view what;
    std::vector<std::size_t> gaps;  // filler before each nested start tag
  };
  const std::vector<Case> cases = {
      {"adjacent tags", {0, 0, 0, 0}},
      {"gaps of one, two and three bytes of distance", {100, 200, 20000, 0, 130}},
      {"a gap of megabytes", {0, 3 << 20, 5}},
      // The distances from the start and between names: 0x80 (the least of two bytes), 0x7f, 0x4000 (the
      // least of three) and 0x80 again.
      {"distances at the edges of one, two and three bytes", {127, 124, 16374, 123}},
  };
  for (const Case& c : cases) {
    std::string document;
    std::vector<std::string> names;
    // Builds nested start tags named e, ee, eee and so on, each preceded by its row's count of
    // spaces and alternating bare and with an attribute, with none of them closed.
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      document.append(c.gaps[i], ' ');
      names.push_back(std::string(i + 1, 'e'));  // each a prefix of the next
      document += "<" + names.back() + (i % 2 == 0 ? ">" : " x=\"1\">");
    }
    XmlPullReader reader(document);
    while (reader.position() < document.size()) ASSERT_TRUE(reader.next().has_value()) << c.what;
    ASSERT_EQ(reader.open_depth(), names.size()) << c.what;
    // Asking for one more element than are open returns only the open ones, innermost first, so
    // the request is capped at the stack depth.
    const std::vector<std::string_view> innermost = reader.innermost_open_elements(names.size() + 1);
    EXPECT_EQ(std::vector<std::string>(innermost.begin(), innermost.end()),
              std::vector<std::string>(names.rbegin(), names.rend()))
        << c.what;
    EXPECT_EQ(reader.innermost_open_elements(1), std::vector<std::string_view>{names.back()}) << c.what;

    // Closing each element innermost first, with a blank before >, must empty the stack, and a
    // later root must still be matched by name.
    std::string closed = document;
    for (auto name = names.rbegin(); name != names.rend(); ++name) closed += "</" + *name + " >";
    closed += "<again></again>";
    EXPECT_TRUE(event_trace(closed).ends_with("</again end")) << c.what;
    // Closing the outer element first, or the inner one by a name one byte short, fails.
    EXPECT_TRUE(event_trace(document + "</e>").ends_with("error")) << c.what;
    // substr(1) drops one "e", so the name is a prefix of the open one, and a prefix match must
    // not be enough.
    EXPECT_TRUE(event_trace(document + "</" + names.back().substr(1) + ">").ends_with("error")) << c.what;
  }
}

TEST(XmlPullReader, ReadsAttributesOnDemand) {
  struct Case {
    std::string_view what;
    std::string_view attributes;
    std::string_view wanted;
    std::optional<std::string> value;  // none also when the lookup fails; see `fails`
    bool fails = false;
  };
  // The lookup scans the raw text left to right and returns the first attribute whose name after
  // its last colon equals the wanted one exactly. A malformed attribute met before the match is an
  // error, while one after the match is never reached. Only the five predefined entities are
  // decoded, in a single pass, so &amp;lt; gives &lt;, and numeric references and a lone & stay as
  // written.
  const std::vector<Case> cases = {
      {"double quotes", R"( Name="A" Type="B")", "Type", "B"},
      {"single quotes and blanks around =", " Name = 'A' ", "Name", "A"},
      {"prefix ignored", R"( m:Name="A")", "Name", "A"},
      {"prefix of several parts ignored", R"( a:b:Name="A")", "Name", "A"},
      {"a name only ending in the wanted one", R"( XName="A" Name="B")", "Name", "B"},
      {"a blank inside the name", R"( Na me="A" Name="B")", "Name", std::nullopt, true},
      {"a quote before =", R"( Name"="A")", "Name", std::nullopt, true},
      {"no match", R"( Name="A")", "Type", std::nullopt},
      {"empty attribute list", "", "Name", std::nullopt},
      {"first of two counts", R"( Name="A" Name="B")", "Name", "A"},
      {"predefined entities", R"( Name="&quot;&apos;&lt;&gt;&amp;")", "Name", "\"'<>&"},
      {"&amp; followed by lt; decoded once", R"( Name="&amp;lt;")", "Name", "&lt;"},
      {"numeric reference kept", R"( Name="&#65;&#x42;")", "Name", "&#65;&#x42;"},
      {"lone & kept", R"( Name="a & b")", "Name", "a & b"},
      {"case matters", R"( name="a")", "Name", std::nullopt},
      {"broken attribute after the wanted one", R"( Name="A" broken)", "Name", "A"},
      {"broken attribute first", R"( broken Name="A")", "Name", std::nullopt, true},
      {"value without quotes", " Name=A", "Name", std::nullopt, true},
      {"name without value", " Name", "Name", std::nullopt, true},
      {"unclosed quote", R"( Name="A)", "Name", std::nullopt, true},
      {"stray quote", R"( "A")", "Name", std::nullopt, true},
      {"a value holding > and /", R"( Name="a>/b" Type='"')", "Type", "\""},
      {"no blank between attributes", R"( Name="A"Type="B")", "Type", "B"},
      {"a slash in a name", R"( a/b="A" Name="B")", "Name", "B"},
      {"blanks of every kind", "\t\n Name\r=\n'A'", "Name", "A"},
  };
  for (const Case& c : cases) {
    // The tag carries only its raw attribute text with nothing read in advance, so the lookup has
    // to parse that text itself.
    const XmlTag by_hand{.name = "Tag",
                         .attributes = c.attributes,
                         .local_name = "Tag",
                         .read_attributes = {},
                         .all_attributes_read = false};
    auto value = read_xml_attribute(by_hand, c.wanted);
    // Errors must occur in exactly the rows marked fails, and an empty optional otherwise means no
    // match.
    ASSERT_EQ(!value.has_value(), c.fails) << c.what;
    if (value) {
      EXPECT_EQ(*value, c.value) << c.what;
    }
    // The reader finds the same tag and the same outcome, whether it read the attributes with the tag or
    // leaves them to the lookup.
    for (const char* end : {"/>", ">", " />"}) {
      const std::string document = "<Tag" + std::string(c.attributes) + end;
      XmlPullReader reader(document);
      auto event = reader.next();
      if (!event) continue;  // an unclosed quote leaves the tag unclosed too
      EXPECT_EQ(event->tag.name, "Tag") << c.what << end;
      EXPECT_EQ(event->tag.attributes,
                std::string(c.attributes) + (std::string_view(end) == " />" ? " " : ""))
          << c.what << end;
      auto read = read_xml_attribute(event->tag, c.wanted);
      ASSERT_EQ(read.has_value(), value.has_value()) << c.what << end;
      if (read) {
        EXPECT_EQ(*read, *value) << c.what << end;
      }
    }
  }
}

// The slash of a self-closing tag is cut from the attribute text, but the blank that precedes the
// attributes is kept.
TEST(XmlPullReader, TagAttributeTextExcludesTheSelfClosingSlash) {
  XmlPullReader reader("<Property Name=\"A\"/>");
  auto event = reader.next();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->kind, XmlEventKind::empty_element_tag);
  EXPECT_EQ(event->tag.name, "Property");
  EXPECT_EQ(event->tag.attributes, " Name=\"A\"");
  EXPECT_EQ(event->tag.local_name, "Property");
}

// local_name is whatever follows the last colon of the tag name, so "edm:" has an empty local
// name. End tags carry it too, and a colon inside an attribute value plays no part.
TEST(XmlPullReader, TagsCarryTheirNameAfterTheLastColon) {
  XmlPullReader reader("<a:b:Key x=\"c:d\"></a:b:Key ><edm:/>");
  std::vector<std::string_view> local_names;
  for (auto event = reader.next(); event && event->kind != XmlEventKind::end_of_input;
       event = reader.next()) {
    local_names.push_back(event->tag.local_name);
  }
  EXPECT_EQ(local_names, (std::vector<std::string_view>{"Key", "Key", ""}));
}

}  // namespace
}  // namespace velmorant
