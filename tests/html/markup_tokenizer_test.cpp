#include "markup_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace scraper {
namespace {

// Bytes below 0x20 and above 0x7E are shown as \xHH, so a NUL or a line
// break in an event text is visible in the expected strings.
std::string visible(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) {
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string describe(const MarkupTokenizer& t) {
  const std::string a = visible(t.rawData());
  switch (t.kind()) {
    case xmlError:
      return "E:" + std::string(errorMessage(t.lastError()));
    case xmlInputEnd:
      return "END";
    case xmlTextRun:
      return "T:" + a;
    case xmlSpaceRun:
      return "S:" + a;
    case xmlCommentBody:
      return "C:" + a;
    case xmlInstruction:
      return "PI:" + a + ":" + visible(t.rawData2());
    case xmlTagStart:
      return "<" + a;
    case xmlTagEnd:
      return "</" + a;
    case xmlTagOpen:
      return "<" + a + "+";
    case xmlAttr:
      return "@" + a + "=" + visible(t.rawData2());
    case xmlTagClose:
      return ">";
    case xmlCDataBody:
      return "CD:" + a;
    case xmlRef:
      return "&" + a;
    case xmlDeclaration:
      return "D:" + a;
  }
  return "?";
}

// The events of `page` up to the end of input, joined by "|".
std::string events(std::string_view page, ReaderOptions options = kAllReaderOptions) {
  StringStream s(page);
  MarkupTokenizer t;
  t.open(s, "t", options);
  std::string out;
  for (int i = 0; i < 100000; ++i) {
    t.next();
    if (!out.empty()) out += "|";
    out += describe(t);
    if (t.kind() == xmlInputEnd) return out;
  }
  return out + "|(no end)";
}

struct Case {
  std::string_view page;
  std::string_view events;
};

// Without keepSpaces a blank run is delivered only when the event delivered
// before it is a text, a comment or a reference (a dropped comment does not
// count); without keepComments no comment is. Every other event is the same
// as with every event delivered.
TEST(MarkupTokenizer, DeliveryWithoutKeptSpacesOrComments) {
  struct OptionCase {
    ReaderOptions options;
    std::string_view page;
    std::string_view events;
  };
  constexpr ReaderOptions kValues = bareAttrValues | valuelessAttrs;
  const OptionCase cases[] = {
      {kValues, "<p> <b>x</b> <!--c--> &nbsp; y</p>\n",
       "<p|<b|T:x|</b|&nbsp|S: |T:y|</p|END"},
      {kValues | keepComments, "<p> <!--c--> x", "<p|C:c|S: |T:x|END"},
      {kValues | keepSpaces, "<p> <!--c--> x", "<p|S: |S: |T:x|END"},
      {kValues, "<a href=x> <br/> </a>", "<a+|@href=x|>|<br|</br|</a|END"},
      {kAllReaderOptions, "<p> <!--c--> x", "<p|S: |C:c|S: |T:x|END"},
  };
  for (const OptionCase& c : cases) {
    EXPECT_EQ(events(c.page, c.options), c.events) << c.page << " options " << int{c.options};
  }
}

using namespace std::string_view_literals;

// Pages and the events they give, with every event delivered.
const Case kEventCases[] = {
    {"", "END"},
    {"a < b", "T:a |T:<|E:name expected|S: |T:b|END"},
    {"a>b/c", "T:a>b/c|END"},
    // Tags, self-closing and owed end events.
    {"<br/>", "<br|</br|END"},
    {"<a href=x/>", "<a+|@href=x/|>|END"},
    {"<a href=\"x\"/>", "<a+|@href=x|>|</a|END"},
    {"<A HREF=X>", "<A+|@HREF=X|>|END"},
    {"<p >x</p >", "<p|T:x|</p|END"},
    {"</>", "</|E:name expected|END"},
    {"<a/ >", "<a|E:'>' expected|S: |T:>|END"},
    {"<a =x>", "<a|E:'>' expected|T:=x>|END"},
    {"<a b=\"c\"/x>", "<a+|@b=c|@b=c|E:'>' expected|T:x>|END"},
    // Attributes without values, and their errors.
    {"<input disabled>", "<input+|@disabled=|>|END"},
    {"<input disabled checked>", "<input+|@disabled=|@checked=|>|END"},
    {"<input checked/>", "<input+|@checked=|E:'=' expected|T:/>|END"},
    {"<a b", "<a+|@b=|E:'=' expected|END"},
    {"<a b=>", "<a+|@b=|E:attribute value expected|T:>|END"},
    {"<a b=\"x", "<a+|@b=x|E:'\"' or \"'\" expected|END"},
    // Quoted values: blanks fold, a blank before "/" stays, the other quote is data.
    {"<a t=\" a  b \">", "<a+|@t= a b|>|END"},
    {"<a t=\"a /b\">", "<a+|@t=a /b|>|END"},
    {"<a t='say \"hi\"'>", "<a+|@t=say \"hi\"|>|END"},
    {"<a t=\"a\r\nb\">", "<a+|@t=a b|>|END"},
    // References in values: resolved, bare names, and a bare "&" that keeps the list.
    {"<a t=\"a&nbsp;b\">", "<a+|@t=anbspb|>|END"},
    {"<a t=a&amp;b u=&#65;>", "<a+|@t=a&b|@u=A|>|END"},
    {"<a title=\"Tom & Jerry\" href=\"/x\">Link</a>",
     "<a+|@title=Tom & Jerry|@href=/x|>|T:Link|</a|END"},
    {"<a t=x&y z=1>", "<a+|@t=x&y|@z=1|>|END"},
    // References in text.
    {"&lt;b&gt;", "T:<|T:b|T:>|END"},
    {"&#65;&#x41;", "T:A|T:A|END"},
    {"&#;", "T:\\x00|END"},
    {"&#X41;", "T:\\x00|T:X41;|END"},
    {"&amp", "T:&amp|END"},
    {"&nbsp;", "&nbsp|END"},
    {"&nbsp x", "T:&nbsp|S: |T:x|END"},
    {"& x", "T:&|E:';' expected|S: |T:x|END"},
    {"&#x7FFFFFFF;", "T:\\xFD\\xBF\\xBF\\xBF\\xBF\\xBF|END"},
    {"&#99999999999999999999999;x", "T:\\xEF\\xBF\\xBD|T:x|END"},
    // Comments, CDATA, declarations, instructions.
    {"<!-- x -->", "C: x |END"},
    {"<!-->x--->", "C:>x-|END"},
    {"<!--abc", "C:abc|E:'-->' expected|END"},
    {"<![CDATA[a]b]]c]]>", "CD:a]b]]c|END"},
    {"<![CDATA[a", "CD:a|E:']]>' expected|END"},
    {"<![cdata[x]]>", "D:[cdata[x]]|END"},
    {"<!DOCTYPE html>", "D:DOCTYPE html|END"},
    {"<!DOCTYPE x [<!ENTITY a 'b'>]>", "D:DOCTYPE x [<!ENTITY a 'b'>]|END"},
    {"<?xml version=\"1.0\"?><a>", "<a|END"},
    {"<a><?xml x?>", "<a|PI:xml: x|END"},
    {"<?php echo 1 ?>", "PI:php: echo 1 |END"},
    {"<?php x", "PI:php: x|E:'?>' expected|END"},
    // Line breaks are one LF wherever text is kept.
    {"a\r\nb\rc", "T:a\\x0Ab\\x0Ac|END"},
    {"<!--a\r\nb-->", "C:a\\x0Ab|END"},
    {"<![CDATA[a\r\nb]]>", "CD:a\\x0Ab|END"},
    {" \r\n\t", "S: \\x0A\\x09|END"},
    // A NUL byte is data; only the real end of input ends the page.
    {"a\0b<p>"sv, "T:a\\x00b|<p|END"},
    {"<!--a\0b-->"sv, "C:a\\x00b|END"},
    {"<a t=\"x\0y\" u=v\0w>"sv, "<a+|@t=x\\x00y|@u=v\\x00w|>|END"},
    {"<![CDATA[\0]]>"sv, "CD:\\x00|END"},
    {"<!DOC\0TYPE>"sv, "D:DOC\\x00TYPE|END"},
    {"<?pi a\0b?>"sv, "PI:pi: a\\x00b|END"},
    {"\0"sv, "T:\\x00|END"},
};

TEST(MarkupTokenizer, EventSequences) {
  for (const Case& c : kEventCases) EXPECT_EQ(events(c.page), c.events) << visible(c.page);
}

// The events read through nextKind, and nextKindInTag inside a start tag's
// attribute list, as the tree builder reads them: the same events as with
// next, and each call returns the kind it leaves current.
TEST(MarkupTokenizer, NextKindGivesTheEventsOfNext) {
  for (const Case& c : kEventCases) {
    StringStream s(c.page);
    MarkupTokenizer t;
    t.open(s, "t", kAllReaderOptions);
    std::string out;
    bool inTag = false;
    for (int i = 0; i < 100000; ++i) {
      const TokenKind k = inTag ? t.nextKindInTag() : t.nextKind();
      ASSERT_EQ(k, t.kind()) << visible(c.page) << " after " << out;
      if (!out.empty()) out += "|";
      out += describe(t);
      if (k == xmlInputEnd) break;
      inTag = k == xmlTagOpen || k == xmlAttr;
    }
    EXPECT_EQ(out, c.events) << visible(c.page);
  }
}

// The value a quoted attribute gets: each run of blanks, tabs and line
// breaks becomes one space, except at the end, where it is dropped; &amp; is
// "&". Written apart from the scanner, which takes long runs in blocks.
std::string foldedValue(std::string_view raw) {
  std::string out;
  bool pending = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pending = true;
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    if (raw.substr(i, 5) == "&amp;") {
      out.push_back('&');
      i += 4;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(MarkupTokenizer, QuotedValuesFoldBlanksAtAnyOffset) {
  // Long values from a fixed seed, so that blanks, slashes, tabs, line
  // breaks and references fall at every offset of a 16-byte block.
  const std::string_view pieces[] = {"abc", "x",     " ",    "  ",  "\t", "/",
                                     "//",  "&amp;", "\r\n", "q-r", "'"};
  std::uint32_t state = 12345;
  for (int round = 0; round < 400; ++round) {
    std::string value;
    const int count = 1 + static_cast<int>(round % 40);
    for (int i = 0; i < count; ++i) {
      state = state * 1103515245u + 12345u;
      value += pieces[(state >> 16) % std::size(pieces)];
    }
    const std::string page = "<a t=\"" + value + "\">";
    EXPECT_EQ(events(page), "<a+|@t=" + visible(foldedValue(value)) + "|>|END") << visible(value);
  }
}

TEST(MarkupTokenizer, QuotedValuesKeepLowPunctuationAtAnyOffset) {
  // "!", "#", "$" and "%" sort below the quote like the bytes that end a
  // run, so the block scan stops at them too; they are data, alone or
  // after a blank, and a value may end on one right before its quote.
  const std::string_view pieces[] = {"ab", "!", "#$%", " ", " !", "  #", "%", "/", "&amp;", "'"};
  std::uint32_t state = 777;
  for (int round = 0; round < 300; ++round) {
    std::string value;
    const int count = 1 + static_cast<int>(round % 30);
    for (int i = 0; i < count; ++i) {
      state = state * 1103515245u + 12345u;
      value += pieces[(state >> 16) % std::size(pieces)];
    }
    const std::string page = "<a t=\"" + value + "\" u=\"" + value + " \">";
    const std::string folded = visible(foldedValue(value));
    EXPECT_EQ(events(page), "<a+|@t=" + folded + "|@u=" + folded + "|>|END") << visible(value);
  }
}

TEST(MarkupTokenizer, ErrorMessagesNameSourceLineAndColumn) {
  StringStream s("x\n  < y");
  MarkupTokenizer t;
  t.open(s, "page.html", kAllReaderOptions);
  t.next();  // "x\n  "
  t.next();  // "<"
  EXPECT_EQ(t.kind(), xmlTextRun);
  t.next();
  ASSERT_EQ(t.kind(), xmlError);
  EXPECT_EQ(t.errorMsg(), "page.html(2, 3) Error: name expected");
  EXPECT_EQ(t.errorMsg("free text"), "page.html(2, 3) Error: free text");
}

TEST(MarkupTokenizer, InputEndRepeats) {
  StringStream s("<p>");
  MarkupTokenizer t;
  t.open(s, "t", kAllReaderOptions);
  for (int i = 0; i < 4; ++i) t.next();
  EXPECT_EQ(t.kind(), xmlInputEnd);
  t.next();
  EXPECT_EQ(t.kind(), xmlInputEnd);
}

TEST(MarkupTokenizer, EventsAcrossManyRefills) {
  // Every item must come out the same wherever the window boundaries fall,
  // with CR LF pairs and "/" (both refill characters) in every item.
  const std::string item =
      "<li class=\"c\" data-x='a / b'>t&amp;/x<!--c/\r\n-->\r\n<![CDATA[d/\r\n]]></li>\r\n";
  const std::string itemEvents =
      "<li+|@class=c|@data-x=a / b|>|T:t|T:&|T:/x|C:c/\\x0A|S:\\x0A|CD:d/\\x0A|</li|S:\\x0A";
  std::string page, expected;
  for (int i = 0; i < 3000; ++i) {
    page += item;
    expected += (i ? "|" : "") + itemEvents;
  }
  EXPECT_EQ(events(page), expected + "|END");
}

TEST(MarkupTokenizer, TextsSurviveARefillInsideTheirEvent) {
  // Each head ends with an LF at index 8191, the last byte of the first
  // fill and so the sentinel: the event's texts are complete before the
  // scanner consumes it and the window moves. A long text after the tag
  // overwrites the old window, so a text still pointing there would show.
  struct RefillCase {
    std::string_view head, tail, events;
  };
  const RefillCase cases[] = {
      {"<abc\n", "href=x>", "<abc+|@href=x|>"},                // tag name, then the attribute list
      {"</abc\n", ">", "</abc"},                               // end tag name, then ">"
      {"<a t=\"v\"\n", ">", "<a+|@t=v|>"},                     // quoted value, then white space
      {"<a u=w\n", ">", "<a+|@u=w|>"},                         // bare value
      {"<abc x=1\n", "y=\"2\"/>", "<abc+|@x=1|@y=2|>|</abc"},  // name owed to "/>"
  };
  const std::string after(20000, 'y');
  for (const RefillCase& c : cases) {
    const std::string before(8192 - c.head.size(), 'x');
    const std::string page = before + std::string(c.head) + std::string(c.tail) + after;
    EXPECT_EQ(events(page), "T:" + before + "|" + std::string(c.events) + "|T:" + after + "|END")
        << c.head;
  }
}

}  // namespace
}  // namespace scraper
