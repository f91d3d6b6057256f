/*
 * Checks the text filter behind the spacifying widgets against a table of inputs. The filter
 * reports whether its input needs fixing. When it does, it writes a copy in which white space
 * becomes a single ASCII space and controls and characters beyond Latin-1 are dropped. Line feeds
 * are kept only under the text view's rule. Input that is not valid UTF-8 yields an empty copy.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolkit/spacifying_entry.h"

namespace {

// One filter case: fixed is compared only when needs_fixing is true.
struct FixCase {
  const char* label;
  std::string input;
  bool line_feeds;  // the text view's rule
  bool needs_fixing;
  std::string fixed;
};

TEST(SpacifyingFilter, FixesWhatTheModelCannotHoldAndNothingElse) {
  // Under the text view's rule, CR LF becomes space and LF: only the CR is replaced, giving "one
  // \ntwo". A C1 control such as U+0085 passes unchanged because it has a Latin-1 form.
  const FixCase cases[] = {
      {"plain Latin-1 letters", "Caf\xC3\xA9 d\xC3\xA9j\xC3\xA0", false, false, ""},
      {"spaces only", "  a  b ", false, false, ""},
      {"empty", "", false, false, ""},
      {"a C1 control has a Latin-1 form and XML takes it", "\xC2\x85x", false, false, ""},
      {"no-break space is white space",
       "a\xC2\xA0"
       "b",
       false, true, "a b"},
      {"tab", "a\tb", false, true, "a b"},
      {"line feed in the entry", "one\ntwo", false, true, "one two"},
      {"line feed in the text view", "one\ntwo", true, false, ""},
      {"CR LF in the text view", "one\r\ntwo", true, true, "one \ntwo"},
      {"form feed", "a\fb", true, true, "a b"},
      {"emoji dropped", "a\tb\xF0\x9F\x98\x80!", false, true, "a b!"},
      {"beyond Latin-1 dropped",
       "\xE2\x82\xAC"
       "5 \xC5\x93",
       false, true, "5 "},
      {"ideographic space shrinks to one byte",
       "a\xE3\x80\x80"
       "b",
       false, true, "a b"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       true, true, "a b"},
      {"low controls",
       std::string("a\x01\x08"
                   "b\x0E\x1F"
                   "c"),
       false, true, "abc"},
      {"vertical tab is no white space to GLib", "a\vb", true, true, "ab"},
      {"delete",
       "a\x7F"
       "b",
       false, true, "ab"},
      {"only a control", "\x1B", true, true, ""},
      {"invalid UTF-8 inserts nothing", "ok\xC3", false, true, ""},
      {"overlong form", "\xC0\xA0", true, true, ""},
  };
  for (const FixCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The output starts out stale because it is compared only for inputs that need fixing.
    std::string fixed = "stale";
    EXPECT_EQ(vel_spacifying_fix_text(c.input, c.line_feeds, fixed), c.needs_fixing);
    if (c.needs_fixing) {
      EXPECT_EQ(fixed, c.fixed);
    }
  }
}

}  // namespace
