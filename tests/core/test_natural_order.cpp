/*
 * Checks the natural-order comparisons strnatcmp, strnatcasecmp, strnatzerocmp and
 * strnatzerocasecmp against fixed expectations and against each other. kVariants pairs each
 * comparison with the fold_case and skip_zeros flags that strnatcmp0, vel_natural_order_append_key
 * and the unsigned-char build must take to give the same results, so one table drives every test.
 * kCodes and random_texts supply the inputs, and most tests run over every ordered pair of them.
 * OtherLocale switches LC_ALL for the length of one test and puts "C" back in its destructor, so
 * results gathered before it is built are the reference for those gathered while it lives.
 */
#include "core/natural_order.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// From natural_order_unsigned_char.cpp, built with -funsigned-char.
bool natural_order_test_char_is_unsigned();
// Takes the same arguments as strnatcmp0, so SameResultWhereCharIsUnsigned can set its answer
// beside each variant's for the same flags.
int natural_order_test_unsigned_char_strnatcmp0(const char* a, const char* b, bool fold_case,
                                                bool skip_zeros);

namespace {

using Compare = int (*)(const char*, const char*);

// One comparison entry point with the flag pair strnatcmp0 needs to match it; name only labels
// failure messages.
struct Variant {
  const char* name;
  Compare compare;
  bool fold_case;
  bool skip_zeros;
};
// The order matters: Cases indexes this array 0 to 3 against its plain, folded, zeros and
// zeros_folded columns.
const Variant kVariants[] = {
    {"strnatcmp", strnatcmp, false, false},
    {"strnatcasecmp", strnatcasecmp, true, false},
    {"strnatzerocmp", strnatzerocmp, false, true},
    {"strnatzerocasecmp", strnatzerocasecmp, true, true},
};

// Codes that reach every branch: digit runs of both alignments, case, white
// space, zeros, and bytes above 0x7F (Latin-1 letters, no-break space).
const std::vector<std::string> kCodes = {
    "",
    "0",
    "00",
    "007",
    "07",
    "7",
    "10",
    "9",
    "09",
    "1.9",
    "1.09",
    "1.10",
    "a",
    "A",
    "b",
    "B",
    "a7",
    "A07",
    "a10",
    "x1",
    "x 1",
    " x1",
    "x1 ",
    "x\t01",
    "\xe4",
    "\xc4",
    "\xe4"
    "1",
    "\xc4"
    "2",
    "a\xe4",
    "a\xff",
    "\xa0"
    "1",
    "z",
    "Z9",
    "z9a",
    "9z",
    "ab12cd",
    "ab12cD",
    "ab012cd",
    "ab1200",
    "~",
    "a\x80",
    "a\x7f",
};

// Switches the process to a Latin-1 locale, where the C library folds 0xE4 to
// 0xC4: an installed one, else one built by localedef into a temporary folder.
// Failing both, a UTF-8 locale other than C. Restores "C" when done.
class OtherLocale {
 public:
  // Tries installed Latin-1 names, then a locally built one, then UTF-8 names, returning as soon
  // as one setlocale succeeds and leaves that locale active. A failed setlocale leaves the locale
  // unchanged, so failed_ is set only after all three stages fail and the process is still in its
  // previous locale.
  OtherLocale() {
    for (const char* name : {"de_DE.ISO-8859-1", "de_DE.iso88591", "fr_FR.ISO-8859-1"})
      if (std::setlocale(LC_ALL, name) != nullptr) return;
    if (build_latin1()) return;
    for (const char* name : {"de_DE.UTF-8", "en_US.UTF-8", "C.UTF-8"})
      if (std::setlocale(LC_ALL, name) != nullptr) return;
    failed_ = true;
  }
  // Resets to "C" in every case; folder_ is set as soon as mkdtemp succeeds, so a folder left by a
  // failed localedef run is removed here as well.
  ~OtherLocale() {
    std::setlocale(LC_ALL, "C");
    if (!folder_.empty()) {
      g_unsetenv("LOCPATH");
      // The error_code overload keeps remove_all from throwing out of a destructor.
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  // A copy would run the destructor twice, unsetting LOCPATH and removing the same folder a second
  // time.
  OtherLocale(const OtherLocale&) = delete;
  OtherLocale& operator=(const OtherLocale&) = delete;
  bool ok() const { return !failed_; }

 private:
  bool build_latin1() {
    // An existing LOCPATH is left alone, because the destructor unsets LOCPATH outright and would
    // lose the caller's value.
    if (g_getenv("LOCPATH") != nullptr) return false;
    // mkdtemp rewrites the six X characters in place, so afterwards tmpl holds the name of the
    // folder it created.
    char tmpl[] = "/tmp/vel-locale-XXXXXX";
    if (g_mkdtemp(tmpl) == nullptr) return false;
    folder_ = tmpl;
    const std::string target = folder_ + "/de_DE.ISO-8859-1";
    // The locale is written under target, whose last component matches the name passed to
    // setlocale below; g_spawn_sync needs the null entry to end argv.
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "ISO-8859-1", target.c_str(), nullptr};
    // localedef may end with status 1 over warnings; whether the locale loads decides.
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
      return false;
    // LOCPATH must be set before setlocale so the C library searches folder_ for the new locale.
    g_setenv("LOCPATH", folder_.c_str(), TRUE);
    return std::setlocale(LC_ALL, "de_DE.ISO-8859-1") != nullptr;
  }

  std::string folder_;
  bool failed_ = false;
};

// Reduces any int to -1, 0 or +1, e.g. -42 gives 0 - 1 = -1, so std::string::compare results of
// any size can be set against comparisons that answer only -1, 0 or 1.
int sign(int value) {
  return (value > 0) - (value < 0);
}

// Texts made of pieces that meet every rule: case, white space, zeros, digit
// runs of both alignments and of more than 255 digits, bytes above 0x7F.
std::vector<std::string> random_texts(size_t count) {
  // Three pieces use it: 301 digits led by 1, 301 led by a zero, and 301 ending in 8.
  const std::string long_run(300, '7');
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "z",
                                           "Z",
                                           "_",
                                           "-",
                                           " ",
                                           "\t",
                                           "0",
                                           "00",
                                           "1",
                                           "09",
                                           "9",
                                           "10",
                                           "123",
                                           "\xe4",
                                           "\xc4",
                                           "\x80",
                                           "\xff",
                                           "1" + long_run,
                                           "0" + long_run,
                                           long_run + "8"};
  // A fixed seed draws the same texts on every run, so a failure repeats.
  std::mt19937 random(20261216);
  // Each text joins 0 to 7 pieces; a draw of 0 yields the empty text.
  std::uniform_int_distribution<size_t> length(0, 7);
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    for (size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    texts.push_back(text);
  }
  return texts;
}

}  // namespace

// For each variant, appends a key for every text after the same "prefix" and checks that byte-wise
// comparison of the keys gives the sign the variant gives the texts, over every ordered pair of
// kCodes plus 400 random texts. The shared prefix checks that keys still order right when appended
// behind existing content.
TEST(NaturalOrder, KeysCompareAsTheTexts) {
  std::vector<std::string> texts = kCodes;
  for (std::string& text : random_texts(400)) texts.push_back(std::move(text));
  for (const Variant& v : kVariants) {
    std::vector<std::string> keys;
    for (const std::string& text : texts) {
      std::string key = "prefix";
      vel_natural_order_append_key(key, text.c_str(), v.fold_case, v.skip_zeros);
      keys.push_back(key);
    }
    for (size_t a = 0; a < texts.size(); ++a) {
      for (size_t b = 0; b < texts.size(); ++b) {
        // ASSERT stops at the first mismatch; with over 440 texts a single fault could otherwise
        // report a failure for each of thousands of pairs.
        ASSERT_EQ(sign(keys[a].compare(keys[b])), v.compare(texts[a].c_str(), texts[b].c_str()))
            << v.name << " '" << texts[a] << "' '" << texts[b] << "'";
      }
    }
  }
}

// Each row gives a compared with b under the four variants; the loop also checks that b against a
// gives the negation and that strnatcmp0 with the variant's flags agrees.
TEST(NaturalOrder, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int plain, folded, zeros, zeros_folded;  // strnatcmp, casecmp, zerocmp, zerocasecmp
  };
  const Case cases[] = {
      {"a7", "a10", -1, -1, -1, -1},
      {"a07", "a7", -1, -1, 0, 0},  // a leading zero compares left-aligned
      {"A07", "a7", -1, -1, -1, 0},
      {"1.09", "1.9", -1, -1, 0, 0},
      {"1.9", "1.10", -1, -1, -1, -1},
      {"1.010", "1.01", +1, +1, +1, +1},  // left-aligned: the shorter run is smaller
      {"x 1", "x1", 0, 0, 0, 0},          // white space is skipped before each position
      {"  x\t1\n", "x1", 0, 0, 0, 0},
      {"B", "b", -1, 0, -1, 0},
      {"abc", "ABD", +1, -1, +1, -1},
      {"123", "123", 0, 0, 0, 0},
      {"123", "124", -1, -1, -1, -1},
      {"123", "99", +1, +1, +1, +1},  // the longer run wins whatever the bias
      {"1234", "1234a", -1, -1, -1, -1},
      {"12a", "12", +1, +1, +1, +1},
      {"", "", 0, 0, 0, 0},
      {"", "a", -1, -1, -1, -1},
      {"00", "", +1, +1, 0, 0},
      // Bytes 0x80-0xFF compare as negative values: before NUL and all ASCII.
      {"\xe4", "a", -1, -1, -1, -1},
      {"\xe4", "", -1, -1, -1, -1},
      {"a\x80", "a", -1, -1, -1, -1},
      {"\xff", "\x80", +1, +1, +1, +1},
      // Case folding and white space follow ASCII only.
      {"\xe4", "\xc4", +1, +1, +1, +1},
      {"\xa0"
       "1",
       "1", -1, -1, -1, -1},
      // A digit next to a letter is compared as a byte ('9' 0x39 < 'a' 0x61).
      {"9", "a", -1, -1, -1, -1},
      {"a", "_", +1, -1, +1, -1},  // folded 'A' 0x41 < '_' 0x5F < 'a' 0x61
  };
  for (const Case& c : cases) {
    // Indexed by v, which is why kVariants must keep its order.
    const int expected[] = {c.plain, c.folded, c.zeros, c.zeros_folded};
    for (int v = 0; v < 4; ++v) {
      const Variant& variant = kVariants[v];
      EXPECT_EQ(variant.compare(c.a, c.b), expected[v])
          << variant.name << "('" << c.a << "', '" << c.b << "')";
      EXPECT_EQ(variant.compare(c.b, c.a), -expected[v])
          << variant.name << "('" << c.b << "', '" << c.a << "')";
      EXPECT_EQ(strnatcmp0(c.a, c.b, variant.fold_case, variant.skip_zeros), expected[v]);
    }
  }
}

// Checks over every pair of kCodes that each variant answers only -1, 0 or 1 and that swapping the
// arguments negates the answer.
TEST(NaturalOrder, AnswersOnlyMinusOneZeroOrOneAndIsAntisymmetric) {
  for (const Variant& v : kVariants) {
    for (const std::string& a : kCodes) {
      for (const std::string& b : kCodes) {
        const int ab = v.compare(a.c_str(), b.c_str());
        EXPECT_TRUE(ab == -1 || ab == 0 || ab == 1) << v.name << " " << a << " " << b;
        EXPECT_EQ(ab, -v.compare(b.c_str(), a.c_str())) << v.name << " " << a << " " << b;
      }
    }
  }
}

// After stable_sort, no later element may compare below an earlier one; an intransitive comparison
// would leave some such pair, and every pair is checked, not just neighbours.
TEST(NaturalOrder, SortingIsTransitive) {
  for (const Variant& v : kVariants) {
    std::vector<std::string> sorted = kCodes;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
      return v.compare(a.c_str(), b.c_str()) < 0;
    });
    for (size_t i = 0; i < sorted.size(); ++i)
      for (size_t j = i + 1; j < sorted.size(); ++j)
        EXPECT_LE(v.compare(sorted[i].c_str(), sorted[j].c_str()), 0)
            << v.name << " '" << sorted[i] << "' '" << sorted[j] << "'";
  }
}

// The ASSERT makes sure the helper file really was built with unsigned char, else agreement would
// prove nothing.
TEST(NaturalOrder, SameResultWhereCharIsUnsigned) {
  ASSERT_TRUE(natural_order_test_char_is_unsigned());
  for (const Variant& v : kVariants)
    for (const std::string& a : kCodes)
      for (const std::string& b : kCodes)
        EXPECT_EQ(natural_order_test_unsigned_char_strnatcmp0(a.c_str(), b.c_str(), v.fold_case,
                                                              v.skip_zeros),
                  v.compare(a.c_str(), b.c_str()))
            << v.name << " '" << a << "' '" << b << "'";
}

// Records every result in "C" first, then again under OtherLocale, and requires the same vectors,
// so no variant may depend on locale-aware case folding or space classification.
TEST(NaturalOrder, SameResultInAnotherLocale) {
  std::vector<int> in_c;
  for (const Variant& v : kVariants)
    for (const std::string& a : kCodes)
      for (const std::string& b : kCodes) in_c.push_back(v.compare(a.c_str(), b.c_str()));

  // Lives to the end of the test, so the comparisons below run in the other locale and "C" returns
  // afterwards.
  OtherLocale other;
  if (!other.ok()) GTEST_SKIP() << "no other locale is installed or can be built";
  // Guards against a fallback that stayed in "C", which would make the comparison pointless.
  ASSERT_STRNE(std::setlocale(LC_ALL, nullptr), "C");
  std::vector<int> in_other;
  for (const Variant& v : kVariants)
    for (const std::string& a : kCodes)
      for (const std::string& b : kCodes) in_other.push_back(v.compare(a.c_str(), b.c_str()));
  EXPECT_EQ(in_other, in_c) << "under " << std::setlocale(LC_ALL, nullptr);
}
