/*
 * Serializes a VelObjectFile model into the object file format, in this order: magic and version,
 * object ID, inventory IDs, images, codesets, report types, basic data, the active remark list and
 * a few trailing settings. ObjectFileWriter walks the model in that order twice. The first walk
 * has no output and checks every value the format cannot hold. The second walk writes the bytes
 * through a VelSafeFileWriter, so problems in the model are found before the output is opened.
 * Integers are little-endian and counts are 32-bit; structural bytes collect in a buffer, while
 * image bytes are streamed straight from each image's file. Images, views and marks are written as
 * indexes into maps filled earlier in the walk, so images must come before views and views before
 * reports.
 */
#include "core/object_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/file_system.h"
#include "core/object_file_format.h"

namespace {

// The leading message of every error: kWriteError for values the format cannot hold and for failed
// output, the other two for image files whose size does not match or cannot be read.
constexpr const char* kWriteError = "File I/O error when writing to file.";
constexpr const char* kImageTruncated = "I/O error: Image data truncated.";
constexpr const char* kImageReadError = "I/O error reading image.";

// The messages spell the limit out.
static_assert(kVelObjectFileMaxZtextLength == 99989);

// Structural bytes are handed to the file in pieces of about this size, and
// image bytes are copied in pieces of this size: large enough to keep the
// number of system calls low, small enough that memory stays flat.
constexpr size_t kPieceSize = 256 * 1024;

// One walk over the model in file order. Without an output it only checks
// what the file could not keep; with one it also writes. Both passes run the
// same code, so whatever is written has been checked.
class ObjectFileWriter {
 public:
  // A null out selects the checking pass. The writer keeps only a reference to file and a pointer
  // to out, so both must outlive it.
  ObjectFileWriter(const VelObjectFile& file, VelSafeFileWriter* out) : file_(file), out_(out) {}

  // Returns false at the first problem, after the error has been set; in the writing pass the
  // bytes put so far may already be in the output.
  bool write_all();

 private:
  // Where the walk is, for messages: "report type 2, report 1, view appearance 3".
  struct Place {
    const char* what;
    int number;  // 1-based; 0 for a place without number
  };
  // Pushes a place on construction and pops it on destruction, so the trail in messages follows
  // the nesting of the walk even when a write returns early.
  class PlaceScope {
   public:
    PlaceScope(ObjectFileWriter* w, const char* what, int number = 0) : w_(w) {
      w_->places_.push_back({what, number});
    }
    ~PlaceScope() { w_->places_.pop_back(); }
    PlaceScope(const PlaceScope&) = delete;
    PlaceScope& operator=(const PlaceScope&) = delete;

   private:
    ObjectFileWriter* w_;
  };

  // Where a mark was written: its view and its 0-based position in that view's mark list. Mark
  // appearances write this position in place of the pointer.
  struct MarkPlace {
    const VelView* view;
    uint32_t index;
  };

  bool fail(const char* message, const char* format, ...) G_GNUC_PRINTF(3, 4);
  bool fail_errno(int errno_value, const char* message, const char* format, ...)
      G_GNUC_PRINTF(4, 5);
  std::string describe(const std::string& what) const;

  void put(const void* data, size_t n);
  void put_byte(bool flag) { put_u8(flag ? 1 : 0); }
  void put_u8(uint8_t v) { put(&v, 1); }
  void put_u32(uint32_t v);
  void put_i32(int32_t v) { put_u32(static_cast<uint32_t>(v)); }
  void put_double(double v);
  bool put_count(size_t n);
  bool flush();

  bool write_ztext(const std::string& text, const char* what);
  bool write_ltext(const std::string& text);
  bool write_langstr(const VelLangstr& text, const char* what);
  bool write_position(double x, double y, const char* what);
  bool write_remarks(const VelRemarkList& remarks);
  bool write_text_sheet_blocks(const VelTextSheetSegment* segment);
  bool write_image(const VelImage& image);
  bool check_image(const VelImage& image);
  bool copy_image(const VelImage& image);
  bool write_codeset(const VelCodeset& codeset);
  bool write_report_type(const VelReportType& type);
  bool write_view(const VelView& view);
  bool write_mark(const VelMark& mark, const VelView& view, uint32_t index);
  bool write_report(const VelReport& report);
  bool write_view_appearance(const VelViewAppearance& appearance);
  bool write_mark_appearance(const VelMarkAppearance& appearance, const VelView* view);

  const VelObjectFile& file_;
  VelSafeFileWriter* out_;
  // Structural bytes not yet handed to out_; stays empty in the checking pass.
  std::string buffer_;
  // Reused read buffer for image copies, sized to kPieceSize on first use.
  std::vector<char> piece_;
  // Set at the first failed write; the walk then only runs to its end.
  bool io_failed_ = false;
  std::vector<Place> places_;
  // 0-based file index of each image, filled as images are written so that views can refer to
  // them.
  std::unordered_map<const VelImage*, uint32_t> image_index_;
  // Of the report type being written.
  std::unordered_map<const VelView*, uint32_t> view_index_;
  // Cleared together with view_index_ at each report type, so a mark appearance can only name a
  // mark of the report type being written.
  std::unordered_map<const VelMark*, MarkPlace> mark_index_;
};

// Joins the place trail and the message. For example, places "report type" 2 and "view" 1 with
// "the sides, frame and mount sizes must not be negative" give "Report type 2, view 1: the sides,
// frame and mount sizes must not be negative." With no places, only the message is capitalized.
// Only an ASCII lowercase first letter is raised.
std::string ObjectFileWriter::describe(const std::string& what) const {
  std::string text;
  for (const Place& p : places_) {
    if (!text.empty()) text.append(", ");
    text.append(p.what);
    if (p.number > 0) text.append(" ").append(std::to_string(p.number));
  }
  if (!text.empty()) text.append(": ");
  text.append(what).append(".");
  if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// Sets message as the error and appends the detail with its place; always returns false, so
// callers can return its result directly.
bool ObjectFileWriter::fail(const char* message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string what = vel_utf8_vprintf(format, args);
  va_end(args);
  vel_error_set(message);
  vel_error_append(describe(what));
  return false;
}

// Like fail, but the error starts from the errno text, followed by message and then the detail.
// Callers pass errno as an argument, so it is read before any call here can change it.
bool ObjectFileWriter::fail_errno(int errno_value, const char* message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string what = vel_utf8_vprintf(format, args);
  va_end(args);
  vel_error_set_from_errno_value(errno_value);
  vel_error_append(message);
  vel_error_append(describe(what));
  return false;
}

// Does nothing in the checking pass or after a failed write, so the walk can go on without output.
// A flush failure here is only recorded in io_failed_; the flush before an image copy or at the
// end of write_all returns it.
void ObjectFileWriter::put(const void* data, size_t n) {
  if (out_ == nullptr || io_failed_) return;
  buffer_.append(static_cast<const char*>(data), n);
  if (buffer_.size() >= kPieceSize) flush();
}

// Little-endian whatever the host order: 0x01020304 becomes the bytes 04 03 02 01.
void ObjectFileWriter::put_u32(uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  put(b, sizeof b);
}

// Writes the bit pattern of the double low byte first, in the same order as put_u32.
void ObjectFileWriter::put_double(double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  put(b, sizeof b);
}

// A count that does not fit the 32-bit field fails in both passes, before anything is put.
bool ObjectFileWriter::put_count(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) {
    return fail(kWriteError, "there are more than %u records",
                std::numeric_limits<uint32_t>::max());
  }
  put_u32(static_cast<uint32_t>(n));
  return true;
}

// Hands the whole buffer to out_ in one write. On failure the bytes are dropped and io_failed_ is
// set; from then on every put does nothing and every flush returns false.
bool ObjectFileWriter::flush() {
  if (out_ == nullptr) return true;
  if (io_failed_) return false;
  if (!buffer_.empty()) {
    if (!out_->write(buffer_)) {
      io_failed_ = true;
      vel_error_append(kWriteError);
    }
    buffer_.clear();
  }
  return !io_failed_;
}

// Readers stop a ztext at its first NUL and refuse one that has none within
// its first 99,990 bytes.
bool ObjectFileWriter::write_ztext(const std::string& text, const char* what) {
  if (text.size() > kVelObjectFileMaxZtextLength) {
    return fail(kWriteError, "the %s is longer than 99,989 bytes", what);
  }
  if (text.find('\0') != std::string::npos)
    return fail(kWriteError, "the %s holds a NUL byte", what);
  // The terminating NUL is written too: a text of 99,989 bytes takes 99,990.
  put(text.c_str(), text.size() + 1);
  return true;
}

// Readers take a length of 0 for a broken file, and the model's texts end at a NUL.
bool ObjectFileWriter::write_ltext(const std::string& text) {
  if (text.empty()) return fail(kWriteError, "the text is empty");
  if (text.find('\0') != std::string::npos) return fail(kWriteError, "the text holds a NUL byte");
  // The count is the byte length, and no NUL follows the bytes.
  if (!put_count(text.size())) return false;
  put(text.data(), text.size());
  return true;
}

// Writes the translation count, then each tag and text as ztexts. A tag may contain only bytes
// below 0x80.
bool ObjectFileWriter::write_langstr(const VelLangstr& text, const char* what) {
  PlaceScope place(this, what);
  if (!put_count(text.translations.size())) return false;
  int n = 0;
  for (const VelLangstrTranslation& t : text.translations) {
    PlaceScope translation(this, "translation", ++n);
    for (unsigned char c : t.tag) {
      if (c >= 0x80) return fail(kWriteError, "the language tag is not ASCII");
    }
    if (!write_ztext(t.tag, "language tag") || !write_ztext(t.text, "text")) return false;
  }
  return true;
}

// NaN and infinities are refused. Both coordinates are checked before either one is put, so a
// failure leaves no half position.
bool ObjectFileWriter::write_position(double x, double y, const char* what) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    return fail(kWriteError, "the %s is not a finite number", what);
  }
  put_double(x);
  put_double(y);
  return true;
}

// Writes the count, then each remark's code as a ztext and its description as a langstr.
bool ObjectFileWriter::write_remarks(const VelRemarkList& remarks) {
  if (!put_count(static_cast<size_t>(remarks.count()))) return false;
  int n = 0;
  for (const VelRemark* r : remarks) {
    PlaceScope place(this, "remark", ++n);
    if (!write_ztext(r->code, "code") || !write_langstr(r->description, "description")) {
      return false;
    }
  }
  return true;
}

// A null segment writes a block count of 0, the same bytes as a segment with no blocks. Blocks
// hold rows and rows hold fields, and each level is preceded by its count.
bool ObjectFileWriter::write_text_sheet_blocks(const VelTextSheetSegment* segment) {
  if (segment == nullptr) {
    put_u32(0);
    return true;
  }
  if (!put_count(static_cast<size_t>(segment->blocks.count()))) return false;
  int block_number = 0;
  for (const VelTextSheetBlock* block : segment->blocks) {
    PlaceScope block_place(this, "block", ++block_number);
    if (!write_langstr(block->header, "header")) return false;
    if (!put_count(static_cast<size_t>(block->rows.count()))) return false;
    int row_number = 0;
    for (const VelTextSheetRow* row : block->rows) {
      PlaceScope row_place(this, "row", ++row_number);
      if (!write_langstr(row->header, "header")) return false;
      if (!put_count(static_cast<size_t>(row->fields.count()))) return false;
      int field_number = 0;
      for (const VelTextSheetField* field : row->fields) {
        PlaceScope field_place(this, "field", ++field_number);
        // Readers refuse other types: their fields would have no defined layout.
        if (field->type != VEL_TEXT_SHEET_FIELD_TYPE_TEXT &&
            field->type != VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
          return fail(kWriteError, "the field type %u is unknown", field->type);
        }
        put_u32(field->type);
        if (!write_langstr(field->text, "text")) return false;
        // Only checkbox fields carry a selected byte after their text.
        if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) put_byte(field->selected);
      }
    }
  }
  return true;
}

// Compares the size of the image's file with its stored size. It runs in both passes, so a
// mismatch is found before the output is opened. For example, a file of 1000 bytes with a stored
// size of 1200 fails here.
bool ObjectFileWriter::check_image(const VelImage& image) {
  FILE* f = image.file.get();
  if (f == nullptr) return fail(kImageReadError, "it has no data");
  // Bytes still in the stream's buffer would be missing from the descriptor.
  if (std::fflush(f) != 0) return fail_errno(errno, kImageReadError, "its bytes cannot be read");
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    return fail_errno(errno, kImageReadError, "its bytes cannot be read");
  }
  if (st.st_size != static_cast<off_t>(image.size)) {
    return fail(kImageTruncated, "its file holds %lld bytes, not the %u bytes of its stored size",
                static_cast<long long>(st.st_size), image.size);
  }
  return true;
}

// Reads at explicit offsets, so the image's own file position stays as it was.
bool ObjectFileWriter::copy_image(const VelImage& image) {
  // Buffered structural bytes must reach the output first, because image bytes go to out_ directly
  // and do not pass through buffer_.
  if (!flush()) return false;
  int fd = fileno(image.file.get());
  if (piece_.empty()) piece_.resize(kPieceSize);
  uint64_t done = 0;
  while (done < image.size) {
    // Reads at most one piece; a 600 KiB image is read as 256, 256 and 88 KiB.
    size_t want = static_cast<size_t>(std::min<uint64_t>(piece_.size(), image.size - done));
    ssize_t n = pread(fd, piece_.data(), want, static_cast<off_t>(done));
    if (n < 0) {
      // An interrupted read is retried at the same offset.
      if (errno == EINTR) continue;
      return fail_errno(errno, kImageReadError, "its bytes cannot be read");
    }
    // End of file before the stored size is reached; done holds the number of bytes found.
    if (n == 0) {
      return fail(kImageTruncated,
                  "its file holds only %llu bytes, not the %u bytes of its stored size",
                  static_cast<unsigned long long>(done), image.size);
    }
    if (!out_->write(piece_.data(), static_cast<size_t>(n))) {
      io_failed_ = true;
      vel_error_append(kWriteError);
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  // One byte past the stored size must not exist, so a file that holds more bytes than its stored
  // size is refused as well.
  char extra;
  ssize_t n;
  do {
    n = pread(fd, &extra, 1, static_cast<off_t>(done));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_errno(errno, kImageReadError, "its bytes cannot be read");
  if (n > 0) {
    return fail(kImageTruncated, "its file holds more than the %u bytes of its stored size",
                image.size);
  }
  return true;
}

// In the checking pass only the size is checked and the copy is skipped, so the image bytes are
// read only when writing.
bool ObjectFileWriter::write_image(const VelImage& image) {
  if (!check_image(image)) return false;
  put_u32(image.size);
  if (out_ == nullptr) return true;
  return copy_image(image);
}

bool ObjectFileWriter::write_codeset(const VelCodeset& codeset) {
  // A codeset without version has the empty text; the outdated flag is run-time state.
  return write_langstr(codeset.name, "name") && write_langstr(codeset.author, "author") &&
         write_ztext(codeset.version, "version") && write_remarks(codeset.remarks);
}

// Records the mark's view and index before anything else, so later mark appearances of this report
// type can find it.
bool ObjectFileWriter::write_mark(const VelMark& mark, const VelView& view, uint32_t index) {
  mark_index_[&mark] = MarkPlace{&view, index};
  put_i32(mark.number);
  put_byte(mark.id_placed);
  // Readers set the position of an unplaced ID to (0, 0); the file says so too.
  if (mark.id_placed) {
    if (!write_position(mark.id_x, mark.id_y, "ID position")) return false;
  } else {
    put_double(0.0);
    put_double(0.0);
  }
  return write_langstr(mark.removal_comment, "removal comment");
}

// The image is written as its index, so it must be one of file_.images, which write_all writes
// before any report type.
bool ObjectFileWriter::write_view(const VelView& view) {
  auto image = image_index_.find(view.image);
  if (view.image == nullptr || image == image_index_.end()) {
    return fail(kWriteError, "its image is not one of the object file's images");
  }
  if (view.sides_size < 0 || view.frame_size < 0 || view.mount_size < 0) {
    return fail(kWriteError, "the sides, frame and mount sizes must not be negative");
  }
  // Each size adds a band on both sides. With sides 10, frame 5 and mount 20, bands is 70; the
  // image width plus 70 and the height plus 70 must both fit an int32.
  int64_t bands = 2 * (static_cast<int64_t>(view.sides_size) + view.frame_size + view.mount_size);
  if (view.image->width + bands > std::numeric_limits<int32_t>::max() ||
      view.image->height + bands > std::numeric_limits<int32_t>::max()) {
    return fail(kWriteError, "the sides, frame and mount sizes make the view too large");
  }
  put_u32(image->second);
  put_i32(view.sides_size);
  put_i32(view.frame_size);
  put_i32(view.mount_size);
  if (!put_count(static_cast<size_t>(view.marks.count()))) return false;
  uint32_t index = 0;
  for (const VelMark* mark : view.marks) {
    PlaceScope place(this, "mark", static_cast<int>(index) + 1);
    if (!write_mark(*mark, view, index)) return false;
    ++index;
  }
  return true;
}

// The mark must have been written for the same view this appearance belongs to; it is written as
// its index in that view.
bool ObjectFileWriter::write_mark_appearance(const VelMarkAppearance& appearance,
                                             const VelView* view) {
  auto mark = mark_index_.find(appearance.mark);
  if (appearance.mark == nullptr || mark == mark_index_.end() || mark->second.view != view) {
    return fail(kWriteError, "its mark is not one of the marks of its view");
  }
  put_u32(mark->second.index);
  put_u32(appearance.colour);
  put_byte(appearance.id_shown);
  // As with marks, a hidden ID writes (0, 0) in place of its position.
  if (appearance.id_shown) {
    if (!write_position(appearance.id_x, appearance.id_y, "ID position")) return false;
  } else {
    put_double(0.0);
    put_double(0.0);
  }
  if (!write_langstr(appearance.comment, "comment")) return false;

  // Sections in file order: figures, text tags, remark tags, symbol tags.
  if (!put_count(static_cast<size_t>(appearance.figures.count()))) return false;
  int n = 0;
  for (const VelFigure* figure : appearance.figures) {
    PlaceScope place(this, "figure", ++n);
    // The six words in the file's order, which differs from the record's.
    put_u32(figure->line_type);
    put_u32(figure->arrow ? 1 : 0);
    put_u32(figure->kind);
    put_u32(figure->closed ? 1 : 0);
    put_u32(figure->pattern);
    put_u32(figure->density);
    if (!put_count(static_cast<size_t>(figure->points.count()))) return false;
    int point_number = 0;
    for (const VelPoint* point : figure->points) {
      PlaceScope point_place(this, "point", ++point_number);
      // A pending move is kept: the file holds where the figure is shown.
      if (!write_position(point->x + figure->offset_x, point->y + figure->offset_y, "position")) {
        return false;
      }
    }
  }

  if (!put_count(static_cast<size_t>(appearance.text_tags.count()))) return false;
  n = 0;
  for (const VelTexttag* tag : appearance.text_tags) {
    PlaceScope place(this, "text tag", ++n);
    // Text tags use ltext, so an empty tag text fails; remark tag codes use ztext.
    if (!write_ltext(tag->text) || !write_position(tag->x, tag->y, "position")) return false;
  }

  if (!put_count(static_cast<size_t>(appearance.remark_tags.count()))) return false;
  n = 0;
  for (const VelRemarktag* tag : appearance.remark_tags) {
    PlaceScope place(this, "remark tag", ++n);
    if (!put_count(static_cast<size_t>(tag->codes.count()))) return false;
    int code_number = 0;
    for (const VelRemarktagCode* code : tag->codes) {
      PlaceScope code_place(this, "code", ++code_number);
      if (!write_ztext(code->code, "text")) return false;
    }
    if (!write_position(tag->x, tag->y, "position")) return false;
  }

  if (!put_count(static_cast<size_t>(appearance.symbol_tags.count()))) return false;
  n = 0;
  for (const VelSymboltag* tag : appearance.symbol_tags) {
    PlaceScope place(this, "symbol tag", ++n);
    put_u32(tag->symbol);
    if (!write_position(tag->x, tag->y, "position")) return false;
  }
  return true;
}

// The view is written as its index among the views of the report type being written, taken from
// view_index_.
bool ObjectFileWriter::write_view_appearance(const VelViewAppearance& appearance) {
  auto view = view_index_.find(appearance.view);
  if (appearance.view == nullptr || view == view_index_.end()) {
    return fail(kWriteError, "its view is not one of the report type's views");
  }
  put_u32(view->second);
  if (!write_langstr(appearance.name, "name") || !write_langstr(appearance.comment, "comment")) {
    return false;
  }
  put_byte(appearance.hide_name);
  put_byte(appearance.hide_legend);
  put_byte(appearance.extra_copy_without_closeups);

  if (!put_count(static_cast<size_t>(appearance.mark_appearances.count()))) return false;
  int n = 0;
  for (const VelMarkAppearance* mark : appearance.mark_appearances) {
    PlaceScope place(this, "mark appearance", ++n);
    if (!write_mark_appearance(*mark, appearance.view)) return false;
  }

  if (!put_count(static_cast<size_t>(appearance.closeups.count()))) return false;
  n = 0;
  for (const VelCloseup* closeup : appearance.closeups) {
    PlaceScope place(this, "close-up", ++n);
    // Only width and height are checked; x and y may be negative.
    if (closeup->width < 0 || closeup->height < 0) {
      return fail(kWriteError, "the width and height must not be negative");
    }
    put_u32(closeup->number);
    put_i32(closeup->x);
    put_i32(closeup->y);
    put_i32(closeup->width);
    put_i32(closeup->height);
    if (!write_langstr(closeup->comment, "comment")) return false;
  }
  return true;
}

bool ObjectFileWriter::write_report(const VelReport& report) {
  // The identifier bytes are written raw, with no count before them.
  put(report.identifier.bytes.data(), report.identifier.bytes.size());
  // An empty date is written as 0, 0, 0 in place of its fields.
  const bool empty_date = vel_date_is_empty(report.date);
  put_i32(empty_date ? 0 : report.date.year);
  put_i32(empty_date ? 0 : report.date.month);
  put_i32(empty_date ? 0 : report.date.day);
  if (!write_langstr(report.description, "description")) return false;
  {
    PlaceScope place(this, "signature");
    if (!write_ztext(report.signature, "text")) return false;
  }

  // A report without a text sheet writes the same bytes as a sheet with an empty leading segment
  // and no segments.
  const VelTextSheet* sheet = report.text_sheet.get();
  {
    PlaceScope place(this, "leading segment");
    if (!write_text_sheet_blocks(sheet != nullptr ? sheet->leading_segment.get() : nullptr)) {
      return false;
    }
  }
  if (sheet == nullptr) {
    put_u32(0);
  } else {
    if (!put_count(static_cast<size_t>(sheet->segments.count()))) return false;
    int n = 0;
    for (const VelTextSheetSegment* segment : sheet->segments) {
      PlaceScope place(this, "segment", ++n);
      if (!write_langstr(segment->header, "header") || !write_text_sheet_blocks(segment)) {
        return false;
      }
    }
  }

  if (!put_count(static_cast<size_t>(report.view_appearances.count()))) return false;
  int n = 0;
  for (const VelViewAppearance* appearance : report.view_appearances) {
    PlaceScope place(this, "view appearance", ++n);
    if (!write_view_appearance(*appearance)) return false;
  }

  PlaceScope place(this, "remark list");
  return write_remarks(report.remark_list);
}

bool ObjectFileWriter::write_report_type(const VelReportType& type) {
  if (!write_langstr(type.name, "name")) return false;
  put_byte(type.no_report_yet);
  put_u32(type.ongoing ? 1 : 0);  // four bytes, unlike the flag before it

  // Indexes are per report type: views are numbered from 0 again, and marks of other report types
  // can no longer be found.
  view_index_.clear();
  mark_index_.clear();
  if (!put_count(static_cast<size_t>(type.views.count()))) return false;
  uint32_t index = 0;
  for (const VelView* view : type.views) {
    PlaceScope place(this, "view", static_cast<int>(index) + 1);
    // The view is indexed before it is written; view_index_ is only read by view appearances, and
    // these come after all views.
    view_index_[view] = index++;
    if (!write_view(*view)) return false;
  }

  if (!put_count(static_cast<size_t>(type.reports.count()))) return false;
  int n = 0;
  for (const VelReport* report : type.reports) {
    PlaceScope place(this, "report", ++n);
    if (!write_report(*report)) return false;
  }
  return true;
}

bool ObjectFileWriter::write_all() {
  // Magic and version come first; in the checking pass they are not put.
  put(kVelObjectFileMagic, kVelObjectFileMagicSize);
  put_u32(kVelObjectFileVersion);
  {
    PlaceScope place(this, "object ID");
    if (!write_ltext(file_.object_id)) return false;
  }

  if (!put_count(file_.inventory_ids.size())) return false;
  int n = 0;
  for (const std::string& id : file_.inventory_ids) {
    PlaceScope place(this, "inventory ID", ++n);
    if (!write_ztext(id, "text")) return false;
  }

  if (!put_count(static_cast<size_t>(file_.images.count()))) return false;
  uint32_t index = 0;
  for (const VelImage* image : file_.images) {
    PlaceScope place(this, "image", static_cast<int>(index) + 1);
    // The index is set before the image is written, so it matches the image's position in the
    // file.
    image_index_[image] = index++;
    if (!write_image(*image)) return false;
  }

  if (!put_count(static_cast<size_t>(file_.codesets.count()))) return false;
  n = 0;
  for (const VelCodeset* codeset : file_.codesets) {
    PlaceScope place(this, "codeset", ++n);
    if (!write_codeset(*codeset)) return false;
  }

  if (!put_count(static_cast<size_t>(file_.report_types.count()))) return false;
  n = 0;
  for (const VelReportType* type : file_.report_types) {
    PlaceScope place(this, "report type", ++n);
    if (!write_report_type(*type)) return false;
  }

  {
    PlaceScope place(this, "basic data");
    if (!write_text_sheet_blocks(file_.basic_data.get())) return false;
  }
  {
    PlaceScope place(this, "active remark list");
    if (!write_remarks(file_.active_remark_list)) return false;
  }
  put_i32(file_.next_item_number);
  // The method is stored in one byte, so only 0 and 1 are accepted; the check comes after the
  // bytes before it have been put.
  if (file_.view_text_size_method > 1) {
    return fail(kWriteError, "the view text size method %u is unknown",
                file_.view_text_size_method);
  }
  put_u8(static_cast<uint8_t>(file_.view_text_size_method));
  put_u32(file_.mark_id_style);
  // The final flush sends the remaining bytes and returns any write failure recorded while the
  // walk went on.
  return flush();
}

}  // namespace

// Runs the checking walk, then opens the output, runs the writing walk and commits, replacing an
// existing file or not. A failed walk returns before commit.
static bool object_file_io_write(const VelObjectFile& file, const std::string& path, bool replace) {
  return vel_error_guard([&] {
    // Nothing on disk changes unless the whole model can be written.
    {
      ObjectFileWriter check(file, nullptr);
      if (!check.write_all()) return false;
    }
    VelSafeFileWriter out;
    if (!out.open(path)) return false;
    ObjectFileWriter writer(file, &out);
    if (!writer.write_all()) return false;  // the temporary file goes with `out`
    if (replace ? out.commit() : out.commit_without_replacing()) return true;
    // When not replacing, an existing target gets its own message in place of the commit error;
    // kWriteError is appended after any commit failure.
    if (!replace && vel_fs_utils_get_last_errno() == EEXIST) {
      vel_error_set("A file of that name is already there; it was left as it was.");
    }
    vel_error_append(kWriteError);
    return false;
  });
}

// Writes the model to path, replacing a file already there.
bool vel_object_file_io_write(const VelObjectFile& file, const std::string& path) {
  return object_file_io_write(file, path, true);
}

// Like vel_object_file_io_write, but the commit does not replace a file already at path.
bool vel_object_file_io_write_without_replacing(const VelObjectFile& file,
                                                const std::string& path) {
  return object_file_io_write(file, path, false);
}
