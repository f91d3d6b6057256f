/*
 * Serializes an in-memory object file into the byte layout of an older format version from 9 to
 * 22, appending to a caller's string. One LegacyWriter appends little-endian integers, IEEE
 * doubles, NUL-terminated strings and length-prefixed strings, and checks the version to decide
 * which fields appear. write() emits the header and then either all images, codesets and report
 * types (from 21) or exactly one report type. report_type() first caches each report's set of
 * marks so that report() and old_marks() can work out where marks appear and disappear. Data the
 * target version cannot express makes the write fail with a message set through vel_error_set, and
 * the public entry points then clear the output.
 */
#include "tests/tools/legacy_object_file_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"

namespace {

// sizeof kMagic is 20, so write() appends the terminating NUL as part of the header.
constexpr char kMagic[20] = "This is an ELQ file";
// Versions 12 to 14 store a negative coordinate shifted up by this amount, so x = -1.5 is written
// as 268435454.5.
constexpr double kWrap28 = 268435456.0;  // 2^28
// Up to version 14 each view name fills a fixed field of this many bytes, padded with NULs.
constexpr size_t kOldViewNameSize = 200;

// The untagged translation, else the first one: what an old single-language
// text field would have held.
std::string plain_text(const VelLangstr& text) {
  // For example, translations ("de","a") and ("","b") give "b", and a langstr with no translations
  // gives an empty string.
  for (const VelLangstrTranslation& t : text.translations) {
    if (t.tag.empty()) return t.text;
  }
  return text.translations.empty() ? std::string() : text.translations.front().text;
}

// One instance writes one file. reports_, marks_of_report_ and live_ are reset by report_type()
// for each type and read by report() and old_marks(), so those two must only run after
// report_type() has filled them for the same type.
class LegacyWriter {
 public:
  LegacyWriter(const VelObjectFile& file, uint32_t version, std::string& out)
      : file_(file), v_(version), out_(out) {}

  bool write();

 private:
  // Returns false so callers can write return fail(...). Bytes already appended stay in out_ until
  // the public wrapper clears them.
  bool fail(const char* text) {
    vel_error_set(text);
    return false;
  }

  // All integers go out low byte first. u8 keeps only the low byte, so 0x1FF writes 0xFF.
  void u8(uint32_t value) { out_.push_back(static_cast<char>(value & 0xFF)); }
  void u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
  // memcpy copies the double's bit pattern into an integer, which is then written low byte first
  // like the integers.
  void f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  // Writes size() + 1 bytes with the terminator included, so "ab" takes 3 bytes.
  void ztext(const std::string& text) { out_.append(text.c_str(), text.size() + 1); }
  // Length prefix with no terminator: "ab" becomes 02 00 00 00 'a' 'b'.
  void ltext(const std::string& text) {
    u32(static_cast<uint32_t>(text.size()));
    out_.append(text);
  }
  // An empty VelLangstr writes only a zero count.
  void langstr(const VelLangstr& text) {
    u32(static_cast<uint32_t>(text.translations.size()));
    for (const VelLangstrTranslation& t : text.translations) {
      ztext(t.tag);
      ztext(t.text);
    }
  }
  void xy(double x, double y);
  void remarks(const VelRemarkList& list);
  bool blocks(const VelTextSheetSegment* segment);
  bool image_bytes(const VelImage* image);
  void codesets();
  bool report_type(const VelReportType& type);
  bool report(const VelReportType& type, size_t index);
  bool old_marks(const VelReportType& type, size_t index);
  bool mark_appearance(const VelViewAppearance& view_appearance, const VelMarkAppearance& mark);
  void figures(const VelMarkAppearance& mark);
  void text_tags(const VelMarkAppearance& mark);
  void symbol_tags(const VelMarkAppearance& mark);
  void remark_tags(const VelMarkAppearance& mark, const VelRemarkList& source);

  int view_index(const VelReportType& type, const VelView* view) const;
  bool has_mark(size_t report, const VelMark* mark) const {
    return marks_of_report_[report].count(mark) != 0;
  }
  const VelViewAppearance* appearance_of(const VelReport& report, const VelView* view) const;

  const VelObjectFile& file_;
  const uint32_t v_;
  std::string& out_;
  // Of the report type being written.
  std::vector<const VelReport*> reports_;
  std::vector<std::unordered_set<const VelMark*>> marks_of_report_;
  bool live_ = false;  // the type is ongoing or has no report yet
};

// Before 12 coordinates are fixed point in sixteenths, rounded to nearest: x = 2.53 gives
// lround(40.48) = 40.
void LegacyWriter::xy(double x, double y) {
  if (v_ < 12) {
    i32(static_cast<int32_t>(std::lround(x * 16.0)));
    i32(static_cast<int32_t>(std::lround(y * 16.0)));
  } else if (v_ <= 14) {
    f64(x < 0 ? x + kWrap28 : x);
    f64(y < 0 ? y + kWrap28 : y);
  } else {
    f64(x);
    f64(y);
  }
}

void LegacyWriter::remarks(const VelRemarkList& list) {
  u32(static_cast<uint32_t>(list.count()));
  for (const VelRemark* r : list) {
    ztext(r->code);
    langstr(r->description);
  }
}

// A null segment writes an empty block list. Before 18 a row writes only its single text, with no
// field count or type. From 18 each checkbox field adds one selected byte. A failure can leave
// part of a block already appended.
bool LegacyWriter::blocks(const VelTextSheetSegment* segment) {
  if (segment == nullptr) {
    u32(0);
    return true;
  }
  u32(static_cast<uint32_t>(segment->blocks.count()));
  for (const VelTextSheetBlock* block : segment->blocks) {
    langstr(block->header);
    u32(static_cast<uint32_t>(block->rows.count()));
    for (const VelTextSheetRow* row : block->rows) {
      langstr(row->header);
      if (v_ < 18) {
        const VelTextSheetField* field = row->fields.first();
        if (row->fields.count() != 1 || field->type != VEL_TEXT_SHEET_FIELD_TYPE_TEXT) {
          return fail("Before version 18 every row holds exactly one text field.");
        }
        langstr(field->text);
        continue;
      }
      u32(static_cast<uint32_t>(row->fields.count()));
      for (const VelTextSheetField* field : row->fields) {
        u32(field->type);
        langstr(field->text);
        if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) u8(field->selected ? 1 : 0);
      }
    }
  }
  return true;
}

// Grows out_ by the image size first, then fills that space in place with pread from offset 0,
// which leaves the FILE's own position untouched. The fflush comes first so data still buffered in
// the FILE reaches the descriptor. An interrupted read is retried, while end of file or an error
// before size bytes fails.
bool LegacyWriter::image_bytes(const VelImage* image) {
  if (image == nullptr || image->file == nullptr) return fail("A view has no image.");
  FILE* f = image->file.get();
  std::fflush(f);
  u32(image->size);
  size_t start = out_.size();
  out_.resize(start + image->size);
  size_t done = 0;
  while (done < image->size) {
    ssize_t n =
        pread(fileno(f), out_.data() + start + done, image->size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("An image holds fewer bytes than its size.");
    done += static_cast<size_t>(n);
  }
  return true;
}

// Versions before 21 call this inside report_type, while later versions call it once at file
// level. The codeset version string appears only from 16.
void LegacyWriter::codesets() {
  u32(static_cast<uint32_t>(file_.codesets.count()));
  for (const VelCodeset* c : file_.codesets) {
    langstr(c->name);
    langstr(c->author);
    if (v_ >= 16) ztext(c->version);
    remarks(c->remarks);
  }
}

// Gives the view's position in type.views, or -1 when the type does not hold that view.
int LegacyWriter::view_index(const VelReportType& type, const VelView* view) const {
  int i = 0;
  for (const VelView* v : type.views) {
    if (v == view) return i;
    ++i;
  }
  return -1;
}

const VelViewAppearance* LegacyWriter::appearance_of(const VelReport& report,
                                                     const VelView* view) const {
  for (const VelViewAppearance* a : report.view_appearances) {
    if (a->view == view) return a;
  }
  return nullptr;
}

// Each point is written with its figure's offset added. The arrow flag appears from 11, and kind,
// closed, pattern and density appear from 13.
void LegacyWriter::figures(const VelMarkAppearance& mark) {
  u32(static_cast<uint32_t>(mark.figures.count()));
  for (const VelFigure* f : mark.figures) {
    u32(f->line_type);
    if (v_ >= 11) u32(f->arrow ? 1 : 0);
    if (v_ >= 13) {
      u32(f->kind);
      u32(f->closed ? 1 : 0);
      u32(f->pattern);
      u32(f->density);
    }
    u32(static_cast<uint32_t>(f->points.count()));
    for (const VelPoint* p : f->points) xy(p->x + f->offset_x, p->y + f->offset_y);
  }
}

void LegacyWriter::text_tags(const VelMarkAppearance& mark) {
  u32(static_cast<uint32_t>(mark.text_tags.count()));
  for (const VelTexttag* t : mark.text_tags) {
    ltext(t->text);
    xy(t->x, t->y);
  }
}

void LegacyWriter::symbol_tags(const VelMarkAppearance& mark) {
  u32(static_cast<uint32_t>(mark.symbol_tags.count()));
  for (const VelSymboltag* t : mark.symbol_tags) {
    u32(t->symbol);
    xy(t->x, t->y);
  }
}

// Before 19 each code is followed by the description of the first remark in source with the same
// code. When no remark matches, an empty langstr is written instead.
void LegacyWriter::remark_tags(const VelMarkAppearance& mark, const VelRemarkList& source) {
  u32(static_cast<uint32_t>(mark.remark_tags.count()));
  for (const VelRemarktag* t : mark.remark_tags) {
    u32(static_cast<uint32_t>(t->codes.count()));
    for (const VelRemarktagCode* c : t->codes) {
      ztext(c->code);
      if (v_ < 19) {
        const VelRemark* remark = nullptr;
        for (const VelRemark* r : source) {
          if (r->code == c->code) {
            remark = r;
            break;
          }
        }
        langstr(remark != nullptr ? remark->description : VelLangstr());
      }
    }
    xy(t->x, t->y);
  }
}

// The mark is written as its index in the view's mark list. The loop does not stop at a match, so
// the last matching position is used. The id position is written as raw doubles rather than
// through xy.
bool LegacyWriter::mark_appearance(const VelViewAppearance& view_appearance,
                                   const VelMarkAppearance& mark) {
  int index = -1;
  int i = 0;
  for (const VelMark* m : view_appearance.view->marks) {
    if (m == mark.mark) index = i;
    ++i;
  }
  if (index < 0) return fail("A mark appearance shows a mark of another view.");
  u32(static_cast<uint32_t>(index));
  u32(mark.colour);
  u8(mark.id_shown ? 1 : 0);
  f64(mark.id_x);
  f64(mark.id_y);
  langstr(mark.comment);
  figures(mark);
  text_tags(mark);
  // This is only reached from version 19, where remark_tags writes no descriptions, so an empty
  // source list is enough.
  remark_tags(mark, VelRemarkList());
  symbol_tags(mark);
  return true;
}

// The marks that first appear in this report, with where they disappear.
bool LegacyWriter::old_marks(const VelReportType& type, size_t index) {
  const VelReport& report = *reports_[index];
  // The last report of a live type takes its remark descriptions from the file's active list
  // rather than its own.
  const bool live_report = live_ && index + 1 == reports_.size();
  const VelRemarkList& source = live_report ? file_.active_remark_list : report.remark_list;

  std::vector<std::pair<const VelViewAppearance*, const VelMarkAppearance*>> created;
  for (const VelViewAppearance* va : report.view_appearances) {
    for (const VelMarkAppearance* ma : va->mark_appearances) {
      // A mark held by the previous report is not new. One held only by an earlier report cannot
      // be expressed before 19. For example, at index 3 a mark in report 1 but not in report 2
      // fails.
      if (index > 0 && has_mark(index - 1, ma->mark)) continue;
      for (size_t j = 0; j + 1 < index; ++j) {
        if (has_mark(j, ma->mark)) {
          return fail("Before version 19 a mark cannot come back after it disappeared.");
        }
      }
      created.emplace_back(va, ma);
    }
  }

  u32(static_cast<uint32_t>(created.size()));
  for (const auto& [va, ma] : created) {
    int view = view_index(type, va->view);
    if (view < 0) return fail("A view appearance shows a view of another report type.");
    u32(static_cast<uint32_t>(view));
    u32(ma->colour);
    // Reports are numbered in the file's terms: before 18 the working report is 0.
    int32_t erasing = 0;
    // erasing is the first later report that lacks the mark, or 0 if the mark lasts to the end. If
    // a mark from report 0 is missing in report 2, this writes 3 up to version 17 and 2
    // afterwards.
    for (size_t j = index + 1; j < reports_.size(); ++j) {
      if (!has_mark(j, ma->mark)) {
        erasing = static_cast<int32_t>(v_ <= 17 ? j + 1 : j);
        break;
      }
    }
    i32(erasing);
    if (v_ >= 15) {
      // An appearance without a mark writes number 0 and an empty removal comment.
      i32(ma->mark != nullptr ? ma->mark->number : 0);
      i32(ma->id_shown ? 1 : 0);
      xy(ma->id_x, ma->id_y);
      langstr(ma->comment);
      langstr(ma->mark != nullptr ? ma->mark->removal_comment : VelLangstr());
    }
    figures(*ma);
    text_tags(*ma);
    remark_tags(*ma, source);
    if (v_ >= 13) symbol_tags(*ma);
  }
  return true;
}

// Writes one report of the current type. Up to 18 mark data is written once per creation through
// old_marks, while from 19 each view appearance lists its own marks. The last report of a live
// type takes its leading segment from the file's basic data.
bool LegacyWriter::report(const VelReportType& type, size_t index) {
  const VelReport& r = *reports_[index];
  const bool live_report = live_ && index + 1 == reports_.size();
  // From 22 the report begins with its 16 raw identifier bytes.
  if (v_ >= 22) out_.append(reinterpret_cast<const char*>(r.identifier.bytes.data()), 16);
  i32(r.date.year);
  i32(r.date.month);
  i32(r.date.day);
  if (v_ <= 15) {
    ztext(plain_text(r.description));
  } else {
    langstr(r.description);
  }
  ztext(r.signature);
  if (v_ <= 18 && !old_marks(type, index)) return false;

  if (v_ >= 15) {
    const VelTextSheet* sheet = r.text_sheet.get();
    const VelTextSheetSegment* leading =
        live_report ? file_.basic_data.get() : (sheet ? sheet->leading_segment.get() : nullptr);
    if (!blocks(leading)) return false;
    // Up to 20 a report has its leading segment plus at most one header-less extra segment, and a
    // missing one is written as an empty block list. From 21 it has a counted list of segments
    // with headers.
    if (v_ <= 20) {
      const VelTextSheetSegment* extra = sheet ? sheet->segments.first() : nullptr;
      if (sheet != nullptr && sheet->segments.count() > 1) {
        return fail(
            "Before version 21 a report holds at most one segment besides its leading one.");
      }
      if (extra != nullptr && !extra->header.translations.empty()) {
        return fail("Before version 21 a report's segment has no header.");
      }
      if (!blocks(extra)) return false;
    } else {
      u32(sheet ? static_cast<uint32_t>(sheet->segments.count()) : 0);
      if (sheet != nullptr) {
        for (const VelTextSheetSegment* s : sheet->segments) {
          langstr(s->header);
          if (!blocks(s)) return false;
        }
      }
    }
  }

  if (v_ >= 18) {
    u32(static_cast<uint32_t>(r.view_appearances.count()));
    for (const VelViewAppearance* va : r.view_appearances) {
      int view = view_index(type, va->view);
      if (view < 0) return fail("A view appearance shows a view of another report type.");
      u32(static_cast<uint32_t>(view));
      langstr(va->name);
      if (v_ >= 20) {
        langstr(va->comment);
        u8(va->hide_name ? 1 : 0);
        u8(va->hide_legend ? 1 : 0);
        u8(va->extra_copy_without_closeups ? 1 : 0);
      }
      if (v_ >= 19) {
        u32(static_cast<uint32_t>(va->mark_appearances.count()));
        for (const VelMarkAppearance* ma : va->mark_appearances) {
          if (!mark_appearance(*va, *ma)) return false;
        }
        u32(static_cast<uint32_t>(va->closeups.count()));
        for (const VelCloseup* c : va->closeups) {
          u32(c->number);
          i32(c->x);
          i32(c->y);
          i32(c->width);
          i32(c->height);
          langstr(c->comment);
        }
      }
    }
  }
  if (v_ >= 19) remarks(live_report ? file_.active_remark_list : r.remark_list);
  return true;
}

// Rebuilds the per-report mark sets before any output, since old_marks compares each report with
// both earlier and later ones.
bool LegacyWriter::report_type(const VelReportType& type) {
  live_ = type.no_report_yet || type.ongoing;
  reports_.clear();
  marks_of_report_.clear();
  for (const VelReport* r : type.reports) {
    reports_.push_back(r);
    std::unordered_set<const VelMark*>& marks = marks_of_report_.emplace_back();
    for (const VelViewAppearance* va : r->view_appearances) {
      for (const VelMarkAppearance* ma : va->mark_appearances) marks.insert(ma->mark);
    }
  }
  // Before 18 an unstarted type keeps its working report out of the report list.
  const bool working_only = v_ <= 17 && type.no_report_yet;
  // So an unstarted type has at most its working report, and that report is left out of the list
  // below.
  if (working_only && reports_.size() > 1) {
    return fail("Before version 18 a report type without report holds only its working report.");
  }

  if (v_ >= 21) langstr(type.name);
  if (v_ >= 18) u8(type.no_report_yet ? 1 : 0);
  i32(type.ongoing ? 1 : 0);

  u32(static_cast<uint32_t>(type.views.count()));
  for (const VelView* view : type.views) {
    // Up to 17 a view's name comes from the first report's appearance of that view. A missing
    // report or appearance gives an empty name.
    if (v_ <= 17) {
      const VelViewAppearance* named =
          reports_.empty() ? nullptr : appearance_of(*reports_.front(), view);
      VelLangstr name = named != nullptr ? named->name : VelLangstr();
      if (v_ <= 14) {
        std::string text = plain_text(name);
        // A name of exactly 200 bytes is accepted and written with no NUL terminator.
        if (text.size() > kOldViewNameSize) return fail("A view name is longer than 200 bytes.");
        text.resize(kOldViewNameSize, '\0');
        out_.append(text);
      } else {
        langstr(name);
      }
    }
    // From 21 images are stored once at file level and each view names one by index, with the last
    // match winning. Earlier versions embed the image bytes in every view.
    if (v_ >= 21) {
      int index = -1;
      int i = 0;
      for (const VelImage* image : file_.images) {
        if (image == view->image) index = i;
        ++i;
      }
      if (index < 0) return fail("A view shows an image of another object file.");
      u32(static_cast<uint32_t>(index));
    } else if (!image_bytes(view->image)) {
      return false;
    }
    if (v_ >= 19) i32(view->sides_size);
    i32(view->frame_size);
    i32(view->mount_size);
    if (v_ == 10) u32(0x0A0A0A0A);  // a word that version had and readers ignore
    if (v_ >= 19) {
      u32(static_cast<uint32_t>(view->marks.count()));
      for (const VelMark* m : view->marks) {
        i32(m->number);
        u8(m->id_placed ? 1 : 0);
        f64(m->id_x);
        f64(m->id_y);
        langstr(m->removal_comment);
      }
    }
  }
  if (v_ <= 20) codesets();

  // With working_only, first equals the size, so the count is 0 and no report is written.
  const size_t first = working_only ? reports_.size() : 0;
  u32(static_cast<uint32_t>(reports_.size() - first));
  for (size_t i = first; i < reports_.size(); ++i) {
    if (!report(type, i)) return false;
  }

  if (v_ >= 15 && v_ <= 17) {
    // The working report's text sheet: kept only when the type has no report yet.
    const VelTextSheet* sheet =
        working_only && !reports_.empty() ? reports_.front()->text_sheet.get() : nullptr;
    // The file's basic data goes out only for an unstarted type. Otherwise an empty block list is
    // written.
    if (!blocks(working_only ? file_.basic_data.get() : nullptr)) return false;
    if (sheet != nullptr && sheet->segments.count() > 1) {
      return fail("Before version 21 a report holds at most one segment besides its leading one.");
    }
    if (!blocks(sheet != nullptr ? sheet->segments.first() : nullptr)) return false;
  }
  return true;
}

// Writes in this order: magic, version, object id, then the inventory ids from 22. Next come
// either the images, codesets, all report types, basic data and active remarks from 21, or the
// single report type before that. Trailing file settings follow last.
bool LegacyWriter::write() {
  if (v_ < 9 || v_ > 22) return fail("The legacy writer knows versions 9 to 22 only.");
  out_.append(kMagic, sizeof kMagic);
  u32(v_);
  ltext(file_.object_id);
  if (v_ >= 22) {
    u32(static_cast<uint32_t>(file_.inventory_ids.size()));
    for (const std::string& id : file_.inventory_ids) ztext(id);
  }
  if (v_ >= 21) {
    u32(static_cast<uint32_t>(file_.images.count()));
    for (const VelImage* image : file_.images) {
      if (!image_bytes(image)) return false;
    }
    codesets();
    u32(static_cast<uint32_t>(file_.report_types.count()));
    for (const VelReportType* type : file_.report_types) {
      if (!report_type(*type)) return false;
    }
    if (!blocks(file_.basic_data.get())) return false;
    remarks(file_.active_remark_list);
  } else {
    if (file_.report_types.count() != 1) {
      return fail("Before version 21 a file holds exactly one report type.");
    }
    if (!report_type(*file_.report_types.first())) return false;
  }
  // The next item number appears from 15, and the text size method byte and mark id style appear
  // from 17.
  if (v_ >= 15) i32(file_.next_item_number);
  if (v_ >= 17) {
    u8(file_.view_text_size_method);
    u32(file_.mark_id_style);
  }
  return true;
}

}  // namespace

// Clears bytes before writing and again on failure, so on a false result the caller gets an empty
// string rather than partial output.
bool legacy_object_file_write_to_memory(const VelObjectFile& file, uint32_t version,
                                        std::string& bytes) {
  bytes.clear();
  LegacyWriter writer(file, version, bytes);
  if (writer.write()) return true;
  bytes.clear();
  return false;
}

// The path is written only when serialization succeeded, because && skips vel_file_write_safely
// otherwise.
bool legacy_object_file_write(const VelObjectFile& file, uint32_t version,
                              const std::string& path) {
  std::string bytes;
  return legacy_object_file_write_to_memory(file, version, bytes) &&
         vel_file_write_safely(path, bytes);
}
