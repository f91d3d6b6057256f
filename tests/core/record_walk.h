// Walks every field of a model record and of the records it owns, so that a
// test can show a copy equal to its original field for field and sharing none
// of its storage. Each walk states how many fields its record has; a field
// added later breaks the build here until the walk (and so the copy tests)
// covers it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/langstr.h"
#include "core/layout.h"
#include "core/list.h"
#include "core/remark.h"
#include "core/template.h"
#include "core/text_sheet.h"
#include "core/view.h"

namespace record_walk {

// Converts to any field type, to count the initializers an aggregate takes:
// its bases and then its fields.
struct AnyField {
  // The conversion operator is declared and never defined, because it is only ever named inside
  // the unevaluated requires-expression of initializer_count.
  template <class T>
  operator T() const;
};

// Counts the initializers T accepts by trying one more AnyField each round. For a record with
// fields x and y, T{A} and T{A,A} compile but T{A,A,A} does not, so the recursion stops and
// returns 2.
template <class T, class... Taken>
constexpr size_t initializer_count() {
  // Brace initialization with more elements than the aggregate has is ill-formed, so this
  // requirement turns false exactly one step past the last field.
  if constexpr (requires { T{Taken{}..., AnyField{}}; }) {
    return initializer_count<T, Taken..., AnyField>();
  } else {
    return sizeof...(Taken);
  }
}

// A list record has its list links as first initializer.
template <class T>
constexpr size_t field_count() {
  // A base class takes one aggregate initializer before the fields. A record deriving from
  // VelListNode<T> with 9 fields therefore accepts 10 initializers, and this subtracts the 1 so
  // the count matches the fields walked.
  return initializer_count<T>() - (std::is_base_of_v<VelListNode<T>, T> ? 1 : 0);
}

// Gathers everything one walk finds. The checks walk the original and the copy separately and
// compare their text, owned and hits.
struct Walk {
  // One line per field, records in order; run-time fields left out.
  std::string text;
  // Every record and heap block the walked record owns, itself included.
  std::set<const void*> owned;
  // "Record.field" of every field walked, and of those that held something
  // other than a new record's value.
  std::set<std::string> fields;
  // A subset of fields. The keys name a record type, not an instance, so a field counts as filled
  // when any instance of that type in the walk held a non-new value.
  std::set<std::string> filled;
  // The hit rectangles met, which copies must not carry over.
  std::vector<VelRectangle> hits;

  // Set and restored by In, so every key is prefixed with the innermost record currently being
  // walked.
  std::string record;  // the record being walked

  template <class V>
  void field(const char* name, const V& value, const V& blank) {
    const std::string key = record + "." + name;
    fields.insert(key);
    if (!(value == blank)) filled.insert(key);
    std::ostringstream line;
    // Seventeen significant digits make distinct doubles print differently, so a copy that rounds
    // a value fails the text comparison.
    line << std::setprecision(17) << key << "=";
    if constexpr (std::is_enum_v<V>) {
      // An enum is printed as its integer, which also covers scoped enums that have no stream
      // operator.
      line << static_cast<long long>(value);
    } else if constexpr (std::is_pointer_v<V>) {
      // A pointer is printed as its address, including a char pointer that would otherwise print
      // as text. A copy must therefore point at the very same object, as the shared mark, image
      // and view fields require.
      line << static_cast<const void*>(value);
    } else {
      line << value;
    }
    text += line.str() + "\n";
    if constexpr (std::is_same_v<V, std::string>) {
      // The character buffer of a non-empty string counts as owned, so a copy whose string uses
      // the original's storage shows up in the owned comparison.
      if (!value.empty()) owned.insert(value.data());
    }
  }

  // A langstr writes one line per translation in order, with its tag in brackets. It also adds the
  // translations array and each non-empty tag and text buffer to owned.
  void langstr(const char* name, const VelLangstr& value, const VelLangstr& blank) {
    const std::string key = record + "." + name;
    fields.insert(key);
    if (!vel_langstr_is_identical(value, blank)) filled.insert(key);
    if (!value.translations.empty()) owned.insert(value.translations.data());
    for (const VelLangstrTranslation& t : value.translations) {
      text += key + "[" + t.tag + "]=" + t.text + "\n";
      if (!t.tag.empty()) owned.insert(t.tag.data());
      if (!t.text.empty()) owned.insert(t.text.data());
    }
  }

  // A hit rectangle goes into hits but never into the text. This lets an original that has been
  // drawn still match a copy whose rectangles are all zero.
  void hit(const char* name, const VelRectangle& value) {
    const std::string key = record + "." + name;
    fields.insert(key);
    if (value.x != 0 || value.y != 0 || value.width != 0 || value.height != 0) filled.insert(key);
    hits.push_back(value);
  }

  // Defined after every walk overload so that the walk call inside it can find the overload for
  // each element type.
  template <class T>
  void list(const char* name, const VelList<T>& value);
};

// Names the record for the fields walked in its scope.
class In {
 public:
  // Saves the enclosing record's name so the destructor can restore it. The fields a record walks
  // after one of its lists therefore still get its own name, not the name of the list's element
  // type.
  In(Walk& w, const char* record, const void* address) : w_(w), saved_(w.record) {
    w_.record = record;
    // The record's own address counts as owned, so a copy that reuses a list element of the
    // original is caught.
    w_.owned.insert(address);
  }
  ~In() { w_.record = saved_; }

 private:
  Walk& w_;
  std::string saved_;
};

// Every walk follows one pattern: the field count, a new record as reference, the scope naming the
// record, then one call per field. Adding a call without raising the count fails the
// static_assert, and the reverse fails it as well.
inline void walk(Walk& w, const VelPoint& r) {
  static_assert(field_count<VelPoint>() == 2);
  // Built once per record type, it gives each field the value a new record has, which is what
  // "filled" is measured against.
  static const VelPoint blank;
  In in(w, "VelPoint", &r);
  w.field("x", r.x, blank.x);
  w.field("y", r.y, blank.y);
}

inline void walk(Walk& w, const VelFigure& r) {
  static_assert(field_count<VelFigure>() == 9);
  static const VelFigure blank;
  In in(w, "VelFigure", &r);
  w.field("kind", r.kind, blank.kind);
  w.field("line_type", r.line_type, blank.line_type);
  w.field("arrow", r.arrow, blank.arrow);
  w.field("closed", r.closed, blank.closed);
  w.field("pattern", r.pattern, blank.pattern);
  w.field("density", r.density, blank.density);
  w.field("offset_x", r.offset_x, blank.offset_x);
  w.field("offset_y", r.offset_y, blank.offset_y);
  // A list field reports its count and then walks each element as a record of its own.
  w.list("points", r.points);
}

inline void walk(Walk& w, const VelTexttag& r) {
  static_assert(field_count<VelTexttag>() == 4);
  static const VelTexttag blank;
  In in(w, "VelTexttag", &r);
  w.field("text", r.text, blank.text);
  w.field("x", r.x, blank.x);
  w.field("y", r.y, blank.y);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelRemarktagCode& r) {
  static_assert(field_count<VelRemarktagCode>() == 1);
  static const VelRemarktagCode blank;
  In in(w, "VelRemarktagCode", &r);
  w.field("code", r.code, blank.code);
}

inline void walk(Walk& w, const VelRemarktag& r) {
  static_assert(field_count<VelRemarktag>() == 4);
  static const VelRemarktag blank;
  In in(w, "VelRemarktag", &r);
  w.field("x", r.x, blank.x);
  w.field("y", r.y, blank.y);
  w.list("codes", r.codes);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelSymboltag& r) {
  static_assert(field_count<VelSymboltag>() == 4);
  static const VelSymboltag blank;
  In in(w, "VelSymboltag", &r);
  w.field("symbol", r.symbol, blank.symbol);
  w.field("x", r.x, blank.x);
  w.field("y", r.y, blank.y);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelMark& r) {
  static_assert(field_count<VelMark>() == 6);
  static const VelMark blank;
  In in(w, "VelMark", &r);
  w.field("number", r.number, blank.number);
  w.field("id_placed", r.id_placed, blank.id_placed);
  w.field("id_x", r.id_x, blank.id_x);
  w.field("id_y", r.id_y, blank.id_y);
  // Compared with vel_langstr_is_identical rather than ==, since langstr goes through its own walk
  // method.
  w.langstr("removal_comment", r.removal_comment, blank.removal_comment);
  w.hit("id_hit_rectangle", r.id_hit_rectangle);
}

inline void walk(Walk& w, const VelMarkAppearance& r) {
  static_assert(field_count<VelMarkAppearance>() == 10);
  static const VelMarkAppearance blank;
  In in(w, "VelMarkAppearance", &r);
  w.field("mark", r.mark, blank.mark);  // not owned: shared by copies
  w.field("colour", r.colour, blank.colour);
  w.field("id_shown", r.id_shown, blank.id_shown);
  w.field("id_x", r.id_x, blank.id_x);
  w.field("id_y", r.id_y, blank.id_y);
  w.langstr("comment", r.comment, blank.comment);
  w.list("remark_tags", r.remark_tags);
  w.list("figures", r.figures);
  w.list("symbol_tags", r.symbol_tags);
  w.list("text_tags", r.text_tags);
}

inline void walk(Walk& w, const VelCloseup& r) {
  static_assert(field_count<VelCloseup>() == 7);
  static const VelCloseup blank;
  In in(w, "VelCloseup", &r);
  w.field("number", r.number, blank.number);
  w.field("x", r.x, blank.x);
  w.field("y", r.y, blank.y);
  w.field("width", r.width, blank.width);
  w.field("height", r.height, blank.height);
  w.langstr("comment", r.comment, blank.comment);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelView& r) {
  static_assert(field_count<VelView>() == 5);
  static const VelView blank;
  In in(w, "VelView", &r);
  w.field("image", r.image, blank.image);  // not owned: shared by copies
  w.field("sides_size", r.sides_size, blank.sides_size);
  w.field("frame_size", r.frame_size, blank.frame_size);
  w.field("mount_size", r.mount_size, blank.mount_size);
  w.list("marks", r.marks);
}

inline void walk(Walk& w, const VelViewAppearance& r) {
  static_assert(field_count<VelViewAppearance>() == 8);
  static const VelViewAppearance blank;
  In in(w, "VelViewAppearance", &r);
  w.field("view", r.view, blank.view);  // not owned: shared by copies
  w.langstr("name", r.name, blank.name);
  w.langstr("comment", r.comment, blank.comment);
  w.field("hide_name", r.hide_name, blank.hide_name);
  w.field("hide_legend", r.hide_legend, blank.hide_legend);
  w.field("extra_copy_without_closeups", r.extra_copy_without_closeups,
          blank.extra_copy_without_closeups);
  w.list("mark_appearances", r.mark_appearances);
  w.list("closeups", r.closeups);
}

inline void walk(Walk& w, const VelTextSheetField& r) {
  static_assert(field_count<VelTextSheetField>() == 4);
  static const VelTextSheetField blank;
  In in(w, "VelTextSheetField", &r);
  w.field("type", r.type, blank.type);
  w.langstr("text", r.text, blank.text);
  w.field("selected", r.selected, blank.selected);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelTextSheetRow& r) {
  static_assert(field_count<VelTextSheetRow>() == 3);
  static const VelTextSheetRow blank;
  In in(w, "VelTextSheetRow", &r);
  w.langstr("header", r.header, blank.header);
  w.list("fields", r.fields);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelTextSheetBlock& r) {
  static_assert(field_count<VelTextSheetBlock>() == 3);
  static const VelTextSheetBlock blank;
  In in(w, "VelTextSheetBlock", &r);
  w.langstr("header", r.header, blank.header);
  w.list("rows", r.rows);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelTextSheetSegment& r) {
  static_assert(field_count<VelTextSheetSegment>() == 3);
  static const VelTextSheetSegment blank;
  In in(w, "VelTextSheetSegment", &r);
  w.langstr("header", r.header, blank.header);
  w.list("blocks", r.blocks);
  w.hit("hit_rectangle", r.hit_rectangle);
}

inline void walk(Walk& w, const VelRemark& r) {
  static_assert(field_count<VelRemark>() == 2);
  static const VelRemark blank;
  In in(w, "VelRemark", &r);
  w.field("code", r.code, blank.code);
  w.langstr("description", r.description, blank.description);
}

inline void walk(Walk& w, const VelCodeset& r) {
  static_assert(field_count<VelCodeset>() == 5);
  static const VelCodeset blank;
  In in(w, "VelCodeset", &r);
  w.langstr("name", r.name, blank.name);
  w.langstr("author", r.author, blank.author);
  w.field("version", r.version, blank.version);
  w.list("remarks", r.remarks);
  w.field("outdated", r.outdated, blank.outdated);
}

inline void walk(Walk& w, const VelLayoutLanguage& r) {
  static_assert(field_count<VelLayoutLanguage>() == 1);
  static const VelLayoutLanguage blank;
  In in(w, "VelLayoutLanguage", &r);
  w.field("tag", r.tag, blank.tag);
}

inline void walk(Walk& w, const VelLayoutSummary& r) {
  static_assert(field_count<VelLayoutSummary>() == 12);
  static const VelLayoutSummary blank;
  In in(w, "VelLayoutSummary", &r);
  w.field("path", r.path, blank.path);
  w.field("type", r.type, blank.type);
  w.langstr("name", r.name, blank.name);
  w.langstr("author", r.author, blank.author);
  w.field("version", r.version, blank.version);
  w.list("languages", r.languages);
  w.field("logo_placement", r.logo_placement, blank.logo_placement);
  w.field("logo_width", r.logo_width, blank.logo_width);
  w.field("logo_height", r.logo_height, blank.logo_height);
  w.field("logo_image_file_name", r.logo_image_file_name, blank.logo_image_file_name);
  w.field("logo_image_file_type", r.logo_image_file_type, blank.logo_image_file_type);
  w.langstr("footer_text", r.footer_text, blank.footer_text);
}

inline void walk(Walk& w, const VelLegacyLayoutLanguage& r) {
  static_assert(field_count<VelLegacyLayoutLanguage>() == 1);
  static const VelLegacyLayoutLanguage blank;
  In in(w, "VelLegacyLayoutLanguage", &r);
  w.field("tag", r.tag, blank.tag);
}

inline void walk(Walk& w, const VelLegacyLayoutPaper& r) {
  static_assert(field_count<VelLegacyLayoutPaper>() == 2);
  static const VelLegacyLayoutPaper blank;
  In in(w, "VelLegacyLayoutPaper", &r);
  w.field("id", r.id, blank.id);
  w.langstr("paper_name", r.paper_name, blank.paper_name);
}

inline void walk(Walk& w, const VelLegacyLayoutSummary& r) {
  static_assert(field_count<VelLegacyLayoutSummary>() == 7);
  static const VelLegacyLayoutSummary blank;
  In in(w, "VelLegacyLayoutSummary", &r);
  w.field("path", r.path, blank.path);
  w.langstr("name", r.name, blank.name);
  w.langstr("author", r.author, blank.author);
  w.field("version", r.version, blank.version);
  w.field("start_commands", r.start_commands, blank.start_commands);
  w.list("languages", r.languages);
  w.list("papers", r.papers);
}

inline void walk(Walk& w, const VelTemplateReportType& r) {
  static_assert(field_count<VelTemplateReportType>() == 2);
  static const VelTemplateReportType blank;
  In in(w, "VelTemplateReportType", &r);
  w.langstr("name", r.name, blank.name);
  w.list("segments", r.segments);
}

// Writes "Record.name count=N" and then every element's lines. For a figure with 3 points, this
// gives "VelFigure.points count=3" followed by x and y lines for each VelPoint in list order. A
// list counts as filled only when it is not empty.
template <class T>
void Walk::list(const char* name, const VelList<T>& value) {
  const std::string key = record + "." + name;
  fields.insert(key);
  if (!value.empty()) filled.insert(key);
  text += key + " count=" + std::to_string(value.count()) + "\n";
  // Each element goes through its own walk overload, so the element's In adds its address to
  // owned.
  for (const T* r : value) walk(*this, *r);
}

template <class T>
Walk walk_record(const T& record) {
  Walk w;
  walk(w, record);
  return w;
}

// The fixture must give every field of every record a value of its own, or
// the comparison would not show that the field is copied.
template <class T>
void expect_every_field_filled(const T& original) {
  // An empty list walks no element, so the element fields of that list never even appear in
  // fields. A fixture therefore needs at least one element in each list for those fields to be
  // checked at all.
  const Walk w = walk_record(original);
  std::vector<std::string> empty;
  for (const std::string& f : w.fields) {
    if (w.filled.count(f) == 0) empty.push_back(f);
  }
  EXPECT_TRUE(empty.empty()) << "fields the fixture leaves at their new value: "
                             << ::testing::PrintToString(empty);
}

// The copy equals the original in every field, owns none of the original's
// records or heap blocks, and has been drawn nowhere yet.
template <class T>
void expect_same_fields_sharing_nothing(const T& original, const T& copy) {
  const Walk a = walk_record(original);
  const Walk b = walk_record(copy);
  // Equal text means every field value, every list count and the order of elements agree. Hit
  // rectangles are left out of this comparison.
  EXPECT_EQ(b.text, a.text);
  std::vector<const void*> shared;
  // Both records are alive at once, so an address found in both owned sets can only be storage the
  // copy shares with the original.
  for (const void* p : b.owned) {
    if (a.owned.count(p) != 0) shared.push_back(p);
  }
  EXPECT_TRUE(shared.empty()) << shared.size() << " blocks of the original owned by the copy";
  for (const VelRectangle& hit : b.hits) {
    // The bitwise OR is zero only when all four coordinates are zero.
    EXPECT_EQ(hit.x | hit.y | hit.width | hit.height, 0) << "a copied hit rectangle";
  }
}

// A clone is all of that, and in no list.
template <class T>
void expect_faithful_copy(const T& original, const T* copy) {
  // On a null copy, ASSERT_NE returns from this void function, so the dereferences below are never
  // reached.
  ASSERT_NE(copy, nullptr);
  // Only records that derive from VelListNode<T> have is_linked. A clone of such a record must
  // start outside any list.
  if constexpr (std::is_base_of_v<VelListNode<T>, T>) {
    EXPECT_FALSE(copy->is_linked());
  }
  expect_same_fields_sharing_nothing(original, *copy);
}

}  // namespace record_walk
