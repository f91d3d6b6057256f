/*
 * Tests the remark list and codeset records: placing remarks by a natural order of their codes, a
 * one-time sort that must match that order, insertion at either end, copying, removal and indices,
 * lookup by code, subset and mergeability checks, merging a single remark in, and deep cloning of
 * codesets. Small helpers build a remark from a code and tag/text pairs and read a list back as
 * its codes, so most checks compare plain vectors of strings.
 */
#include "core/remark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/record_walk.h"

namespace {

// Owning, so that tables of cases may hold them.
using Pairs = std::vector<std::pair<const char*, const char*>>;

// Sets each pair through the real setter in the given order; an empty list gives an empty language
// string, which the codeless and description-free remarks below rely on.
VelLangstr make(const Pairs& pairs) {
  VelLangstr l;
  for (const auto& [tag, text] : pairs) vel_langstr_set_translation(l, tag, text);
  return l;
}

// The remark comes back unlinked and owned by the caller, ready to be handed to any of the list
// adders.
std::unique_ptr<VelRemark> remark(const std::string& code, Pairs description = {}) {
  auto r = vel_remark_new();
  r->code = code;
  r->description = make(description);
  return r;
}

std::vector<std::string> codes(const VelRemarkList& list) {
  std::vector<std::string> out;
  for (const VelRemark* r : list) out.push_back(r->code);
  return out;
}

// Builds the list only through the sorted adder, so the result shows the comparison and the
// placing of ties, with no later sort involved.
std::vector<std::string> sorted(const std::vector<std::string>& inserted) {
  VelRemarkList list;
  for (const std::string& c : inserted) vel_remark_list_add_remark_sorted(list, remark(c));
  return codes(list);
}

}  // namespace

TEST(RemarkList, SortedInsertion) {
  struct Case {
    std::vector<std::string> inserted, expected;
  };
  // Digit runs compare by value ("9" before "10", "1.9" before "1.10"), and letters compare
  // without case first ("a" before "B" before "b", "a1" before "A2"). Only when values tie does a
  // leading zero go first ("09" before "9", "A07" before "a7"). The fifth case shows that the zero
  // tie is settled before white space: "x 01" before "x01" before "x 1".
  const Case cases[] = {
      {{"10", "9", "09", "a", "B", "b"}, {"09", "9", "10", "a", "B", "b"}},
      {{"A2", "a1", "A10", "a01"}, {"a01", "a1", "A2", "A10"}},
      {{"1.10", "1.9", "1.09"}, {"1.09", "1.9", "1.10"}},
      {{"a7", "A07", "a10"}, {"A07", "a7", "a10"}},
      // Codes equal under every natural comparison still get a fixed order.
      {{"x1", "x 1", "x01", "x 01"}, {"x 01", "x01", "x 1", "x1"}},
      // Bytes above 0x7F sort before every ASCII code.
      {{"A", "0", "\xe4", "~",
        "\xc4"
        "1",
        " "},
       {"\xc4"
        "1",
        "\xe4", " ", "0", "A", "~"}},
  };
  // Each case starts from a new list, so the order of one case cannot leak into the next.
  for (const Case& c : cases) EXPECT_EQ(sorted(c.inserted), c.expected);
}

TEST(RemarkList, SortedOrderIsIndependentOfInsertionOrder) {
  std::vector<std::string> codes_in = {"a10",
                                       "A07",
                                       "a7",
                                       "\xe4"
                                       "2",
                                       "b",
                                       "09",
                                       "9",
                                       "B 1"};
  // next_permutation only visits every order when it starts from the lexicographically smallest
  // one, so the codes are sorted first.
  std::sort(codes_in.begin(), codes_in.end());
  // The reference order comes from the sorted input; every later permutation must reproduce it
  // exactly.
  const std::vector<std::string> expected = sorted(codes_in);
  // Eight codes have 40320 orders; the loop stops after 5000 of them.
  int permutations = 0;
  do {
    ASSERT_EQ(sorted(codes_in), expected);
    ++permutations;
  } while (std::next_permutation(codes_in.begin(), codes_in.end()) && permutations < 5000);
}

TEST(RemarkList, EqualCodesKeepInsertionOrderAndCodelessGoLast) {
  VelRemarkList list;
  // Each description, stored under the empty tag, records the order of insertion so ties can be
  // told apart afterwards.
  vel_remark_list_add_remark_sorted(list, remark("B", {{"", "first"}}));
  vel_remark_list_add_remark_sorted(list, remark("", {{"", "codeless"}}));
  vel_remark_list_add_remark_sorted(list, remark("B", {{"", "second"}}));
  vel_remark_list_add_remark_sorted(list, remark("\xe4"));
  vel_remark_list_add_remark_sorted(list, remark("A"));
  vel_remark_list_add_remark_sorted(list, remark("B", {{"", "third"}}));
  // The byte above 0x7F goes first, the three "B" remarks stay in the order they came, and the
  // empty code goes last although it is the shortest.
  EXPECT_EQ(codes(list), (std::vector<std::string>{"\xe4", "A", "B", "B", "B", ""}));
  std::vector<std::string> order;
  for (const VelRemark* r : list) {
    // Remarks made without a description give a null text here, which is read as an empty string.
    const char* text = vel_langstr_get_string(r->description, "", false);
    order.push_back(text != nullptr ? text : "");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"", "", "first", "second", "third", "codeless"}));
  // A null remark is refused: the adder returns null and the list keeps its six remarks.
  EXPECT_EQ(vel_remark_list_add_remark_sorted(list, nullptr), nullptr);
}

// Codes, each tagged with its place in the input so that the order of equal
// codes shows.
std::vector<std::string> tagged(const VelRemarkList& list) {
  // Joining code and input place makes equal codes distinct, so the comparison also catches a sort
  // that swaps ties.
  std::vector<std::string> out;
  for (const VelRemark* r : list) {
    out.push_back(r->code + "#" + vel_langstr_get_string(r->description, "", false));
  }
  return out;
}

// Adds the codes one by one in sorted places, and appends them and sorts the
// list once: both lists must come out in the same order.
void expect_sort_as_insertion(const std::vector<std::string>& input) {
  VelRemarkList inserted;
  VelRemarkList appended;
  for (size_t i = 0; i < input.size(); ++i) {
    const std::string place = std::to_string(i);
    // Both lists get identical remarks, each carrying its input index under the empty tag.
    vel_remark_list_add_remark_sorted(inserted, remark(input[i], {{"", place.c_str()}}));
    vel_remark_list_add_remark_last(appended, remark(input[i], {{"", place.c_str()}}));
  }
  vel_remark_list_sort(appended);
  // ASSERT stops here on a mismatch, so the index check below runs only on a correctly ordered
  // list.
  ASSERT_EQ(tagged(appended), tagged(inserted));
  // After the sort the last remark's index must be one less than the count, so indices follow the
  // new order; an empty list gives 0 on both sides.
  EXPECT_EQ(appended.last() != nullptr ? vel_remark_get_index(*appended.last()) + 1 : 0,
            static_cast<int>(input.size()));
}

TEST(RemarkList, SortingOnceGivesTheOrderOfSortedInsertion) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a"},
      {"10", "9", "09", "a", "B", "b"},
      {"x1", "x 1", "x01", "x 01", "x1"},
      {"B", "", "B", "\xe4", "A", "", "B"},
      {"1", "2", "3", "4"},  // already in order: left as it is
  };
  for (const std::vector<std::string>& c : cases) expect_sort_as_insertion(c);

  // Many codes from the characters that make natural order hard: digit runs
  // with and without zeros, white space, case, dots and bytes above 0x7F,
  // with repeats and empty codes.
  const char alphabet[] = {'0', '0', '1', '9', ' ', '\t', 'a', 'A', '.', '\xe4', '-', '~'};
  // A fixed seed gives the same 20 inputs on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::string> input;
    for (int i = 0; i < 300; ++i) {
      std::string code;
      // Codes are 0 to 5 characters long, so empty codes come up too.
      for (size_t n = random() % 6; n > 0; --n) code += alphabet[random() % std::size(alphabet)];
      input.push_back(code);
    }
    // Thirty copies of existing codes make sure equal codes occur; the shuffle then spreads them
    // out.
    for (int i = 0; i < 30; ++i) input.push_back(input[random() % input.size()]);
    std::shuffle(input.begin(), input.end(), random);
    SCOPED_TRACE(round);
    expect_sort_as_insertion(input);
  }
}

TEST(RemarkList, FirstLastCopyAndIndex) {
  VelRemarkList list;
  vel_remark_list_add_remark_last(list, remark("b"));
  // The head adder puts "c" before the "b" added first.
  vel_remark_list_add_remark_first(list, remark("c"));
  VelRemark* a = vel_remark_list_add_remark_last(list, remark("a", {{"en", "crack"}}));
  EXPECT_EQ(codes(list), (std::vector<std::string>{"c", "b", "a"}));
  // Indices count from zero along the list.
  EXPECT_EQ(vel_remark_get_index(*a), 2);

  // Appended in source order, not sorted; also from a list into itself.
  vel_remark_list_copy_remarks(list, list);
  EXPECT_EQ(codes(list), (std::vector<std::string>{"c", "b", "a", "c", "b", "a"}));
  VelRemark* copy = list.last();
  EXPECT_NE(copy, a);
  EXPECT_STREQ(vel_langstr_get_string(copy->description, "en", false), "crack");

  // Removing hands ownership back and unlinks the remark; the indices of the remarks after it drop
  // by one.
  std::unique_ptr<VelRemark> removed = vel_remark_remove(list.first());
  EXPECT_FALSE(removed->is_linked());
  EXPECT_EQ(vel_remark_get_index(*a), 1);
  // Destroying a linked remark takes it out of its list; null is accepted and does nothing.
  vel_remark_destroy(a);
  vel_remark_destroy(nullptr);
  EXPECT_EQ(codes(list), (std::vector<std::string>{"b", "c", "b", "a"}));

  auto heap = vel_remark_list_new();
  vel_remark_list_copy_remarks(*heap, list);
  // The copies in the heap list are separate remarks, so destroying the source's remarks leaves
  // all four of them.
  vel_remark_list_destroy_remarks(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(heap->count(), 4);
  vel_remark_list_destroy(heap.release());
  vel_remark_list_destroy(nullptr);
}

TEST(RemarkList, Lookup) {
  VelRemarkList list;
  vel_remark_list_add_remark_last(list, remark("A1", {{"en", "crack"}}));
  vel_remark_list_add_remark_last(list, remark("A1", {{"en", "gap"}}));
  vel_remark_list_add_remark_last(list, remark("B", {{"en", "x"}, {"de", "y"}}));

  // Among equal codes the first in list order is returned; the match is exact, byte for byte and
  // case-sensitive.
  EXPECT_EQ(vel_remark_list_get_remark_for_code(list, "A1"), list.first());
  EXPECT_EQ(vel_remark_list_get_remark_for_code(list, "a1"), nullptr);
  EXPECT_EQ(vel_remark_list_get_remark_for_code(list, "A01"), nullptr);  // byte for byte

  EXPECT_TRUE(vel_remark_list_has_remark(list, "A1", make({{"en", "crack"}})));
  EXPECT_FALSE(vel_remark_list_has_remark(list, "A1", make({{"en", "gap"}})));  // first only
  // The same two translations added in the other order do not count as the same description.
  EXPECT_FALSE(vel_remark_list_has_remark(list, "B", make({{"de", "y"}, {"en", "x"}})));
  EXPECT_FALSE(vel_remark_list_has_remark(list, "C", VelLangstr{}));
}

TEST(RemarkList, SubsetAndMergeability) {
  VelRemarkList b;
  vel_remark_list_add_remark_last(b, remark("A1", {{"en", "gap"}}));
  vel_remark_list_add_remark_last(b, remark("A1", {{"en", "crack"}, {"de", "Riss"}}));
  vel_remark_list_add_remark_last(b, remark("B", {{"en", "loss"}}));
  const VelRemarkList empty;

  struct Case {
    std::vector<std::pair<const char*, Pairs>> a;
    bool subset, mergeable;
  };
  // In these cases a remark of a is contained when some remark of b with its code holds all of its
  // translations. It is mergeable when b lacks the code, or when the first remark of b with that
  // code shares a text with it and contradicts none, as "en crack" contradicts "gap".
  const Case cases[] = {
      {{}, true, true},
      // Every remark of b with the code is tried for containment...
      {{{"A1", {{"en", "crack"}}}}, true, false},
      // ...but mergeability asks the first one only.
      {{{"A1", {{"en", "gap"}}}, {"B", {{"en", "loss"}}}}, true, true},
      {{{"A1", {{"de", "Riss"}}}}, true, false},
      {{{"C", {{"en", "new"}}}}, false, true},
      {{{"B", {{"en", "loss"}, {"de", "Verlust"}}}}, false, true},
      {{{"B", {{"de", "Verlust"}}}}, false, false},
  };
  for (const Case& c : cases) {
    VelRemarkList a;
    std::string name;
    for (const auto& [code, description] : c.a) {
      vel_remark_list_add_remark_last(a, remark(code, description));
      name += std::string(code) + " ";
    }
    EXPECT_EQ(vel_remark_list_is_subset(a, b), c.subset) << name;
    // Nothing but an empty list is a subset of an empty list.
    EXPECT_EQ(vel_remark_list_is_subset(a, empty), a.empty()) << name;
    EXPECT_EQ(vel_remark_list_remarks_are_mergeable(b, a), c.mergeable) << name;
    EXPECT_TRUE(vel_remark_list_remarks_are_mergeable(empty, a)) << name;
    bool each = true;
    // The answer for the whole list must equal the answers for its remarks one by one, combined
    // with "and".
    for (const VelRemark* r : a) each = each && vel_remark_list_remark_is_mergeable(b, *r);
    EXPECT_EQ(each, c.mergeable) << name;
  }
}

TEST(RemarkList, MergeRemark) {
  VelRemarkList list;
  vel_remark_list_add_remark_sorted(list, remark("A2", {{"en", "crack"}}));

  // A new code is added as a clone at its sorted place.
  const auto fresh = remark("A10", {{"en", "loss"}});
  // The argument is only read: a clone is placed at its sorted position and the caller's remark
  // stays unlinked.
  vel_remark_list_merge_remark(list, *fresh);
  ASSERT_EQ(codes(list), (std::vector<std::string>{"A2", "A10"}));
  EXPECT_NE(list.last(), fresh.get());
  EXPECT_FALSE(fresh->is_linked());

  // A known code merges its description into the existing remark...
  vel_remark_list_merge_remark(list, *remark("A2", {{"en", "crack"}, {"de", "Riss"}}));
  EXPECT_TRUE(
      vel_langstr_is_identical(list.first()->description, make({{"en", "crack"}, {"de", "Riss"}})));
  // ...or leaves it when the two conflict.
  vel_remark_list_merge_remark(list, *remark("A2", {{"en", "gap"}, {"fr", "x"}}));
  EXPECT_TRUE(
      vel_langstr_is_identical(list.first()->description, make({{"en", "crack"}, {"de", "Riss"}})));
  // Merging into a known code never adds a remark, whether the descriptions merged or conflicted.
  EXPECT_EQ(list.count(), 2);
}

TEST(Codeset, ClonesCopyEveryFieldAndShareNothing) {
  // Makes each text too long for the string's inline buffer, so every copy needs storage of its
  // own.
  const std::string tail = " with a text too long to live inside the string";
  VelCodeset codeset;
  vel_langstr_set_translation(codeset.name, "en", "Damage" + tail);
  vel_langstr_set_translation(codeset.author, "", "Lab");
  codeset.version = "2.1" + tail;
  codeset.outdated = 1;
  VelRemark* r =
      vel_remark_list_add_remark_last(codeset.remarks, remark("B" + tail, {{"en", "b"}}));
  vel_remark_list_add_remark_last(codeset.remarks, remark("A", {{"en", "a"}}));
  record_walk::expect_every_field_filled(codeset);

  // Both the codeset and one of its remarks are compared field by field with fresh clones.
  record_walk::expect_faithful_copy(codeset, vel_codeset_clone(codeset).get());
  record_walk::expect_faithful_copy(*r, vel_remark_clone(*r).get());
}

TEST(Codeset, CloneIsDeepAndUnlinked) {
  VelList<VelCodeset> codesets;
  // Prepending the second codeset moves the first to index 1.
  VelCodeset* original = codesets.append(vel_codeset_new());
  codesets.prepend(vel_codeset_new());
  vel_langstr_set_translation(original->name, "en", "Damage");
  vel_langstr_set_translation(original->author, "", "Lab");
  original->version = "2.1";
  original->outdated = 1;
  // Unsorted on purpose: the clone keeps the order it finds.
  vel_remark_list_add_remark_last(original->remarks, remark("B", {{"en", "b"}}));
  vel_remark_list_add_remark_last(original->remarks, remark("A", {{"en", "a"}}));
  EXPECT_EQ(vel_codeset_get_index(*original), 1);

  const std::unique_ptr<VelCodeset> copy = vel_codeset_clone(*original);
  EXPECT_FALSE(copy->is_linked());
  EXPECT_TRUE(vel_langstr_is_identical(copy->name, original->name));
  EXPECT_TRUE(vel_langstr_is_identical(copy->author, original->author));
  EXPECT_EQ(copy->version, "2.1");
  EXPECT_EQ(copy->outdated, 1u);
  EXPECT_EQ(codes(copy->remarks), (std::vector<std::string>{"B", "A"}));
  // The remarks are new objects in the same B, A order, not the original's nodes.
  EXPECT_NE(copy->remarks.first(), original->remarks.first());

  // Destroying the linked original also takes it out of the codeset list.
  vel_codeset_destroy(original);
  EXPECT_EQ(codesets.count(), 1);
  // The codeset left is the prepended empty one; the returned owner frees it at the end of the
  // statement.
  EXPECT_EQ(vel_codeset_remove(codesets.first())->remarks.count(), 0);
  EXPECT_TRUE(codesets.empty());
  vel_codeset_destroy(nullptr);
  // The clone's remarks are unaffected by destroying the original.
  EXPECT_EQ(codes(copy->remarks), (std::vector<std::string>{"B", "A"}));
}
