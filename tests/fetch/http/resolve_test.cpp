// Reference resolution of redirect targets.
#include <gtest/gtest.h>

#include "scraper/fetch/uri.h"

namespace scraper {
namespace {

// Dot segments at the start of a path, where the other rules find nothing
// before them to remove.
TEST(RemoveDotSegments, LeadingDots) {
  const struct {
    const char* path;
    const char* removed;
  } cases[] = {
      {"../a", "a"},         {"./a", "a"},           {"../../a/b", "a/b"},
      {".././a", "a"},       {".", ""},              {"..", ""},
      {"./", ""},            {"../", ""},            {"/..", "/"},
      {"/.", "/"},           {"/../a", "/a"},        {"/./a", "/a"},
      {"a/../..", "/"},      {"a/./b/../c", "a/c"},  {"/a/b/../../..", "/"},
      {"..a/.b", "..a/.b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removeDotSegments(c.path), c.removed) << c.path;
  }
}

TEST(ResolveReference, ReferenceExamples) {
  // The normal and abnormal examples of RFC 3986, section 5.4.
  const char* base = "http://a/b/c/d;p?q";
  const struct {
    const char* reference;
    const char* target;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // strict: a scheme makes the reference absolute
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(resolveReference(base, c.reference), c.target);
  }
}

TEST(ResolveReference, AgainstTheAddressesUsersType) {
  const struct {
    const char* base;
    const char* reference;
    const char* target;
  } cases[] = {
      {"http://h", "page", "http://h/page"},  // empty base path
      {"http://h", "?q", "http://h?q"},
      {"HTTPS://u:p@h:8443/a/b#f", "c", "HTTPS://u:p@h:8443/a/c"},
      {"http://[::1]:8080/x/y", "../z", "http://[::1]:8080/z"},
      {"http://h/a", "//other:81/p?q", "http://other:81/p?q"},
      {"http://h/a", "https://other/", "https://other/"},
      {"http://h/a?x", "/", "http://h/"},
      {"http://h/a?x", "?", "http://h/a?"},  // an empty query replaces the base's
      {"http://h/a?x", "#", "http://h/a?x#"},
      {"http://h/d/a", "b?#", "http://h/d/b?#"},
      // Resolution works on the text as given: nothing escaped or decoded.
      {"http://h/d/a%20b", "my page.html?x y", "http://h/d/my page.html?x y"},
      {"http://h/caf\xc3\xa9/a", "%2e%2E/b", "http://h/caf\xc3\xa9/%2e%2E/b"},
      // A scheme is read as in a typed address: any run of scheme bytes
      // before ":", so these are absolute, not relative paths.
      {"http://h/d/a", "10:30.html", "10:30.html"},
      {"http://h/d/a", "+x:/./y", "+x:/y"},
      {"http://h/d/a", "mailto:joe@example.com", "mailto:joe@example.com"},
      // Brackets, "@" and ":" in the authority are the splitter's business.
      {"http://u:p@[::1]:81/d/a", "../b", "http://u:p@[::1]:81/b"},
      {"http://h/a", "//u@[::2]:82", "http://u@[::2]:82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    EXPECT_EQ(resolveReference(c.base, c.reference), c.target);
  }
}

}  // namespace
}  // namespace scraper
