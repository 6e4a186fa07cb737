/*
 * Checks `resolve_reference` and `remove_dot_segments` against tables of input and exact expected
 * text. Most resolution rows share the base `kBase`, while separate tests cover bases lacking a
 * path or host and texts that can't be split. Nothing is normalized here, so trailing slashes and
 * empty segments count in the comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/ReferenceResolution.h"
#include "url/UrlError.h"

using quarn::url::remove_dot_segments;
using quarn::url::resolve_reference;

namespace {

// In the dot segment table `reference` holds a bare path rather than a reference.
struct Case {
  std::string reference;
  std::string target;
};

// Has a path, params and a query, so rows show which parts survive: `g` replaces the last segment
// `d;p`, `?y` keeps it but replaces `q`, and `#s` keeps both.
constexpr const char* kBase = "http://a/b/c/d;p?q";

}  // namespace

TEST(ResolveReference, normal_examples_of_rfc_3986) {
  const std::vector<Case> cases = {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_reference(kBase, c.reference), c.target) << c.reference;
  }
}

// The base directory `/b/c/` has two segments to climb, so the third `..` in `../../../g` has
// nothing left to remove and the result is `/g`. Dots after `?` or `#` aren't path segments and
// stay.
TEST(ResolveReference, abnormal_examples_of_rfc_3986) {
  const std::vector<Case> cases = {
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
      {"http:g", "http:g"},  // strict: a scheme in the reference is taken as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_reference(kBase, c.reference), c.target) << c.reference;
  }
}

// With a host and an empty path, `g` gets a leading slash, but `?y` leaves the path empty. The
// base's fragment is never inherited. In `mailto:x@y` the path has no slash, so `z` replaces all
// of it.
TEST(ResolveReference, bases_without_path_or_authority) {
  EXPECT_EQ(resolve_reference("http://a", "g"), "http://a/g");
  EXPECT_EQ(resolve_reference("http://a", "?y"), "http://a?y");
  EXPECT_EQ(resolve_reference("http://a/b#frag", ""), "http://a/b");
  EXPECT_EQ(resolve_reference("mailto:x@y", "z"), "mailto:z");
  EXPECT_EQ(resolve_reference("tel:1", "/a/../b"), "tel:/b");
}

// An unpaired bracket in the host fails on either side, base or reference.
TEST(ResolveReference, fails_on_a_text_that_cannot_be_split) {
  EXPECT_THROW(resolve_reference("http://[a/", "g"), quarn::url::UrlError);
  EXPECT_THROW(resolve_reference(kBase, "//a]/"), quarn::url::UrlError);
}

// Empty segments count as segments: in `/a//../b` the `..` removes the empty one, not `a`, which
// gives `/a/b`.
TEST(RemoveDotSegments, keeps_what_is_not_a_whole_dot_segment) {
  const std::vector<Case> cases = {
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/..", "/"},
      {"/.", "/"},
      {"..", ""},
      {"/a/..", "/"},
      {"/a/...", "/a/..."},
      {"//a/../b", "//b"},
      {"/a//../b", "/a/b"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_dot_segments(c.reference), c.target) << c.reference;
  }
}
