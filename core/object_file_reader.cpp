/*
 * Parses an object file into one of three results: a full VelObjectFile, a VelObjectFileSummary,
 * or nothing but a check of its structure. All three go through one Walk reading from an Input.
 * Every read_* method treats a null destination as "pass over these bytes", so the same code both
 * builds and skips, and building() decides whether model objects are made. The format version,
 * read right after the magic, steers every layout choice. run() fixes the order: magic and
 * version, object ID, inventory IDs, images and codesets, report types, then the trailing file
 * fields. Contradictions in the data end the read through broken().
 */
#include "core/object_file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/object_file_format.h"
#include "core/object_file_reader_private.h"
#include "core/platform.h"
#include "core/stream.h"

namespace vel_object_file_reader_internal {

// A null x passes over the pair (also where a flag says it is not used).
bool Walk::read_xy(double* x, double* y) {
  // Only x is tested. A caller passing a null x with a real y, as read_view and
  // read_mark_appearance do for unplaced labels, has both values skipped and y left as it was.
  if (x == nullptr) return in_.skip(xy_size());
  // Before version 12 coordinates are int32 in sixteenths of a pixel. A stored 40 reads as 2.5.
  if (version_ < 12) {
    // Sixteenths of a pixel.
    int32_t ix, iy;
    if (!read_int32(ix) || !read_int32(iy)) return false;
    *x = ix * 0.0625;
    *y = iy * 0.0625;
    return true;
  }
  if (!read_double(*x) || !read_double(*y)) return false;
  // For versions 12 to 14, a value at or above 2^27 maps back below zero, so a stored 268435455
  // becomes -1.
  if (version_ <= 14) {
    // Undoes the wrap of the old 28-bit values.
    if (*x >= 134217728.0) *x -= 268435456.0;
    if (*y >= 134217728.0) *y -= 268435456.0;
  }
  // Non-finite doubles make the file broken. The int32 path cannot produce them.
  if (!std::isfinite(*x) || !std::isfinite(*y)) return broken();
  return true;
}

// Texts kept with their length. The model's texts end at their first NUL,
// and the writer never writes an empty one, so either makes the file broken.
bool Walk::read_old_string(std::string* out) {
  uint32_t length;
  if (!read_uint32(length)) return false;
  // The length is checked against the bytes left before resize, so a huge stored length never
  // allocates.
  if (length == 0 || length > in_.remaining()) return broken();
  if (out == nullptr) return in_.skip(length);
  out->resize(length);
  if (!in_.read(out->data(), length)) return false;
  if (out->find('\0') != std::string::npos) return broken();
  return true;
}

bool Walk::read_langstr(VelLangstr* out) {
  uint32_t n;
  // Each translation is a tag text followed by a text. Skipping reads both of every pair.
  if (!read_count(n, 2)) return false;
  if (out == nullptr) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!read_string(nullptr) || !read_string(nullptr)) return false;
    }
    return true;
  }
  out->translations.clear();
  // The reserve is capped at 64, so a large count allocates only as entries are actually read.
  out->translations.reserve(std::min<uint32_t>(n, 64));
  for (uint32_t i = 0; i < n; ++i) {
    // Read in place, as they are: duplicate tags are not merged. A broken
    // file leaves the model unused, half-read translation and all.
    VelLangstrTranslation& t = out->translations.emplace_back();
    if (!read_string(&t.tag)) return false;
    for (unsigned char c : t.tag) {
      // Tags must be plain ASCII. Any byte of 0x80 or above is broken.
      if (c >= 0x80) return broken();
    }
    if (!read_string(&t.text)) return false;
  }
  return true;
}

bool Walk::read_and_verify_file_format_version() {
  char magic[kVelObjectFileMagicSize];
  // A file shorter than the magic gets the same "not a valid object file" error as a wrong magic.
  bool valid = in_.remaining() >= sizeof magic;
  if (valid && !in_.read(magic, sizeof magic)) {
    // A read that failed for a reason other than reaching the end keeps that error instead.
    if (!in_.hit_end()) return false;  // the read error stands
    valid = false;
  }
  if (!valid || std::memcmp(magic, kVelObjectFileMagic, sizeof magic) != 0) {
    vel_error_set("The file is not a valid object file.");
    return false;
  }
  if (!read_uint32(version_)) return false;
  if (version_ < kVelObjectFileOldestVersion) {
    vel_error_set("The file is too old for this version of the software.");
    return false;
  }
  // Versions 9 through 22 are read. Anything newer is refused, with a message from the file when
  // it carries a non-empty one.
  if (version_ <= kVelObjectFileVersion) return true;
  // A newer program may have left a message for this one.
  uint8_t has_message;
  if (!read_u8(has_message)) return false;
  if (has_message != 0) {
    std::string message;
    if (!read_string(&message)) return false;
    // An empty message would leave the failure unexplained.
    if (!message.empty()) {
      // Messages are stored in ISO-8859-1 and converted for the error text.
      vel_error_set(vel_convert_latin1_to_utf8(message));
      return false;
    }
  }
  vel_error_set("The file needs more recent software.");
  return false;
}

namespace {

// The bytes of one image, read from the input as they are asked for. Passing
// its end stops at the end, as it does on a file of the image alone.
struct ImageWindow {
  Input& in;
  // Bytes of the image not yet handed out or skipped. next and skip both subtract from it, so the
  // codec never reads into the field that follows.
  uint64_t left;

  static bool next(void* context, const uint8_t** data, size_t* length) {
    auto* window = static_cast<ImageWindow*>(context);
    // next_piece is bounded by `left`, and the piece's length is then taken off it.
    if (!window->in.next_piece(window->left, data, length)) return false;
    window->left -= *length;
    return true;
  }
  static bool skip(void* context, uint64_t n) {
    auto* window = static_cast<ImageWindow*>(context);
    // A skip past the image's end is clamped to what is left, matching the end-of-file behaviour
    // described above.
    n = std::min(n, window->left);
    window->left -= n;
    return window->in.skip(n);
  }
};

}  // namespace

bool Walk::read_image(VelImage** out) {
  uint32_t size;
  if (!read_uint32(size)) return false;
  // The image size must fit in the remaining bytes before any copying or decoding.
  if (size > in_.remaining()) return broken();
  if (out == nullptr) return in_.skip(size);

  VelFilePtr temp;
  int width = 0;
  int height = 0;
  // With image data kept, the bytes go to a temporary file, and the dimensions are read from that
  // file. Without it, the dimensions are read straight from the input.
  if (image_data_) {
    temp.reset(vel_platform_create_temp_file());
    if (temp == nullptr) {
      vel_error_append("I/O error creating temp file for image.");
      return false;
    }
    if (!in_.copy_to(fileno(temp.get()), size, "I/O error writing to temp file for image.")) {
      return false;
    }
    // Rewound after the copy so that the dimension reader starts at the first image byte.
    if (fseeko(temp.get(), 0, SEEK_SET) != 0) {
      vel_error_set_from_errno();
      vel_error_append("I/O error seeking to start of temp file for image.");
      return false;
    }
    if (!vel_jpeg_read_dimensions_from_file(temp.get(), &width, &height)) return false;
  } else {
    // The codec reads the image's head from the input as far as its frame
    // header and passes over the metadata before it; the rest of the image
    // is never read.
    ImageWindow window{in_, size};
    VelInputStreamPieces pieces;
    pieces.next = ImageWindow::next;
    pieces.skip = ImageWindow::skip;
    pieces.context = &window;
    std::unique_ptr<VelInputStream> stream = vel_input_stream_new_for_pieces(pieces);
    if (!vel_jpeg_read_dimensions(stream.get(), &width, &height)) {
      // A file that ends early is broken, as the copy above would find.
      return in_.hit_end() ? broken() : false;
    }
    // Whatever the codec left unread is skipped, so the input stands at the field after the image.
    if (!in_.skip(window.left)) return false;
  }
  // Refused now rather than when the image is first drawn.
  if (!vel_pixelbuf_check_image_dimensions(width, height)) return false;
  // Rewound again, since reading the dimensions moved the file position. When image data is left
  // out, temp is null and this is passed over.
  if (temp != nullptr && fseeko(temp.get(), 0, SEEK_SET) != 0) {
    vel_error_set_from_errno();
    vel_error_append("I/O error seeking to start of temp file for image.");
    return false;
  }
  // Without image data, temp is null, so the image holds only its size and dimensions.
  std::unique_ptr<VelImage> image = vel_image_new(temp.release(), size, width, height);
  if (image == nullptr) return false;
  *out = vel_object_file_add_image(*file_, std::move(image));
  // images_ keeps read order, so views from version 21 can refer to images by index.
  images_.push_back(*out);
  return true;
}

bool Walk::read_remarks(VelRemarkList* out, bool skip_repeated_codes) {
  uint32_t n;
  if (!read_count(n, 5)) return false;
  std::unordered_set<std::string> seen;
  for (uint32_t i = 0; i < n; ++i) {
    if (out == nullptr) {
      if (!read_string(nullptr) || !read_langstr(nullptr)) return false;
      continue;
    }
    auto remark = std::make_unique<VelRemark>();
    if (!read_string(&remark->code) || !read_langstr(&remark->description)) return false;
    // With skip_repeated_codes, the first remark of a code stays and later ones are dropped. Codes
    // A, B, A keep A and B.
    if (skip_repeated_codes && !seen.insert(remark->code).second) continue;
    out->append(std::move(remark));
  }
  return true;
}

bool Walk::read_codesets() {
  uint32_t n;
  if (!read_count(n, version_ >= 16 ? 13 : 12)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    // When not building, a null codeset makes every read below a skip.
    std::unique_ptr<VelCodeset> codeset = building() ? std::make_unique<VelCodeset>() : nullptr;
    VelCodeset* c = codeset.get();
    if (!read_langstr(c ? &c->name : nullptr) || !read_langstr(c ? &c->author : nullptr)) {
      return false;
    }
    // An empty version is none.
    if (version_ >= 16 && !read_string(c ? &c->version : nullptr)) return false;
    if (!read_remarks(c ? &c->remarks : nullptr, false)) return false;
    // Ownership moves to the file only after the whole codeset has been read.
    if (c != nullptr) file_->codesets.append(std::move(codeset));
  }
  return true;
}

bool Walk::read_text_sheet_block(VelTextSheetSegment* segment) {
  std::unique_ptr<VelTextSheetBlock> block =
      segment != nullptr ? std::make_unique<VelTextSheetBlock>() : nullptr;
  VelTextSheetBlock* b = block.get();
  uint32_t rows;
  if (!read_langstr(b ? &b->header : nullptr) || !read_count(rows, 8)) return false;
  for (uint32_t r = 0; r < rows; ++r) {
    std::unique_ptr<VelTextSheetRow> row = b ? std::make_unique<VelTextSheetRow>() : nullptr;
    VelTextSheetRow* w = row.get();
    if (!read_langstr(w ? &w->header : nullptr)) return false;
    // Before version 18 a row holds exactly one text field, and its type is left at the field's
    // default.
    if (version_ < 18) {
      // One langstr: the text of the row's single text field.
      std::unique_ptr<VelTextSheetField> field =
          w ? std::make_unique<VelTextSheetField>() : nullptr;
      if (!read_langstr(field ? &field->text : nullptr)) return false;
      if (w != nullptr) w->fields.append(std::move(field));
    } else {
      uint32_t fields;
      if (!read_count(fields, 8)) return false;
      for (uint32_t f = 0; f < fields; ++f) {
        std::unique_ptr<VelTextSheetField> field =
            w ? std::make_unique<VelTextSheetField>() : nullptr;
        uint32_t type;
        if (!read_uint32(type)) return false;
        // The type decides the layout; any other has none.
        if (type != VEL_TEXT_SHEET_FIELD_TYPE_TEXT && type != VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX) {
          return broken();
        }
        if (!read_langstr(field ? &field->text : nullptr)) return false;
        uint8_t selected = 0;
        // Only checkbox fields carry the selected byte. Text fields read as unselected.
        if (type == VEL_TEXT_SHEET_FIELD_TYPE_CHECKBOX && !read_u8(selected)) return false;
        if (field != nullptr) {
          field->type = type;
          field->selected = selected != 0;
          w->fields.append(std::move(field));
        }
      }
    }
    if (b != nullptr) b->rows.append(std::move(row));
  }
  if (segment != nullptr) segment->blocks.append(std::move(block));
  return true;
}

bool Walk::read_text_sheet_blocks(uint32_t count, VelTextSheetSegment* segment) {
  for (uint32_t i = 0; i < count; ++i) {
    if (!read_text_sheet_block(segment)) return false;
  }
  return true;
}

bool Walk::read_blocks(VelTextSheetSegment* segment) {
  uint32_t n;
  return read_count(n, 8) && read_text_sheet_blocks(n, segment);
}

bool Walk::read_text_sheet(VelTextSheet* sheet) {
  // The leading segment's blocks come first in every version.
  if (!read_blocks(sheet ? sheet->leading_segment.get() : nullptr)) return false;
  uint32_t n;
  if (version_ <= 20) {
    // One header-less segment, when it has blocks.
    if (!read_count(n, 8)) return false;
    // A count of zero adds no segment, so such a sheet ends with only its leading segment.
    if (n == 0) return true;
    std::unique_ptr<VelTextSheetSegment> segment =
        sheet ? std::make_unique<VelTextSheetSegment>() : nullptr;
    if (!read_text_sheet_blocks(n, segment.get())) return false;
    if (sheet != nullptr) sheet->segments.append(std::move(segment));
    return true;
  }
  if (!read_count(n, 8)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelTextSheetSegment> segment =
        sheet ? std::make_unique<VelTextSheetSegment>() : nullptr;
    if (!read_langstr(segment ? &segment->header : nullptr) || !read_blocks(segment.get())) {
      return false;
    }
    if (sheet != nullptr) sheet->segments.append(std::move(segment));
  }
  return true;
}

bool Walk::read_report_details(VelReport* report) {
  if (report == nullptr) {
    // Passes over the three int32 date fields, 12 bytes in all.
    if (!in_.skip(12)) return false;
    if (version_ <= 15 ? !read_string(nullptr) : !read_langstr(nullptr)) return false;
    return read_string(nullptr);
  }
  VelDate& d = report->date;
  if (!read_int32(d.year) || !read_int32(d.month) || !read_int32(d.day)) return false;
  if (version_ <= 15) {
    std::string text;
    if (!read_string(&text)) return false;
    report->description.translations.clear();
    // Before version 16 the description is one plain text. It becomes a translation with an empty
    // tag, and an empty text leaves no translations.
    if (!text.empty()) vel_langstr_set_translation(report->description, "", text);
  } else if (!read_langstr(&report->description)) {
    return false;
  }
  return read_string(&report->signature);
}

bool Walk::read_figures(VelMarkAppearance* appearance) {
  // One 4-byte word per fixed field, giving 8 bytes per figure in version 10, 12 in versions 11
  // and 12, and 28 from 13. The older fields that are absent read as zero.
  const uint64_t words = 2 + (version_ >= 11 ? 1 : 0) + (version_ >= 13 ? 4 : 0);
  uint32_t n;
  if (!read_count(n, 4 * words)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelFigure> figure = appearance ? std::make_unique<VelFigure>() : nullptr;
    VelFigure* f = figure.get();
    uint32_t line_type = 0, arrow = 0, kind = 0, closed = 0, pattern = 0, density = 0;
    if (!read_uint32(line_type)) return false;
    if (version_ >= 11 && !read_uint32(arrow)) return false;
    if (version_ >= 13) {
      if (!read_uint32(kind) || !read_uint32(closed) || !read_uint32(pattern) ||
          !read_uint32(density)) {
        return false;
      }
    }
    uint32_t points;
    if (!read_count(points, xy_size())) return false;
    if (f == nullptr) {
      // The point count is widened before multiplying, so the skip length cannot wrap.
      if (!in_.skip(static_cast<uint64_t>(points) * xy_size())) return false;
      continue;
    }
    // Kept as read, so that saving writes them back; drawing checks them.
    f->line_type = line_type;
    f->arrow = arrow != 0;
    f->kind = kind;
    f->closed = closed != 0;
    f->pattern = pattern;
    f->density = density;
    for (uint32_t p = 0; p < points; ++p) {
      auto point = std::make_unique<VelPoint>();
      if (!read_xy(&point->x, &point->y)) return false;
      f->points.append(std::move(point));
    }
    appearance->figures.append(std::move(figure));
  }
  return true;
}

bool Walk::read_texttags(VelMarkAppearance* appearance) {
  uint32_t n;
  if (!read_count(n, 5 + xy_size())) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelTexttag> tag = appearance ? std::make_unique<VelTexttag>() : nullptr;
    if (!read_old_string(tag ? &tag->text : nullptr)) return false;
    if (!read_xy(tag ? &tag->x : nullptr, tag ? &tag->y : nullptr)) return false;
    if (appearance != nullptr) appearance->text_tags.append(std::move(tag));
  }
  return true;
}

bool Walk::read_remarktags(VelMarkAppearance* appearance) {
  uint32_t n;
  if (!read_count(n, 4 + xy_size())) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelRemarktag> tag = appearance ? std::make_unique<VelRemarktag>() : nullptr;
    uint32_t codes;
    if (!read_count(codes, 1)) return false;
    for (uint32_t c = 0; c < codes; ++c) {
      std::unique_ptr<VelRemarktagCode> code = tag ? std::make_unique<VelRemarktagCode>() : nullptr;
      if (!read_string(code ? &code->code : nullptr)) return false;
      if (tag != nullptr) tag->codes.append(std::move(code));
    }
    if (!read_xy(tag ? &tag->x : nullptr, tag ? &tag->y : nullptr)) return false;
    if (appearance != nullptr) appearance->remark_tags.append(std::move(tag));
  }
  return true;
}

bool Walk::read_symboltags(VelMarkAppearance* appearance) {
  uint32_t n;
  if (!read_count(n, 4 + xy_size())) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelSymboltag> tag = appearance ? std::make_unique<VelSymboltag>() : nullptr;
    uint32_t symbol;
    if (!read_uint32(symbol)) return false;
    if (!read_xy(tag ? &tag->x : nullptr, tag ? &tag->y : nullptr)) return false;
    if (appearance != nullptr) {
      // The symbol number is stored unchecked.
      tag->symbol = symbol;  // kept as read
      appearance->symbol_tags.append(std::move(tag));
    }
  }
  return true;
}

// t.marks grows by one list for every view, built or not, while t.views grows only when building.
// The mark lists therefore stay indexed like the views in the file.
bool Walk::read_view(TypeContext& t) {
  VelView* view = nullptr;
  if (building()) {
    view = t.type->views.append(std::make_unique<VelView>());
    t.views.push_back(view);
  }
  t.marks.emplace_back();

  // Before 18 the view names of the working report come with the views.
  VelLangstr name;
  if (version_ <= 14) {
    // A NUL-terminated text in a field of 200 bytes, or all 200 without one.
    char field[200];
    if (view == nullptr) {
      if (!in_.skip(sizeof field)) return false;
    } else {
      if (!in_.read(field, sizeof field)) return false;
      std::string_view text(field, strnlen(field, sizeof field));
      if (!text.empty()) vel_langstr_set_translation(name, "", text);
    }
  } else if (version_ <= 17) {
    if (!read_langstr(view ? &name : nullptr)) return false;
  }

  if (version_ >= 21) {
    uint32_t index;
    if (!read_uint32(index)) return false;
    if (view != nullptr) {
      // From version 21 the view names an image read earlier by its index, and an index past the
      // images read is broken.
      if (index >= images_.size()) return broken();
      view->image = images_[index];
    }
  } else if (!read_image(view ? &view->image : nullptr)) {
    return false;
  }

  int32_t sides = 0, frame, mount;
  if (version_ >= 19 && !read_int32(sides)) return false;
  if (!read_int32(frame) || !read_int32(mount)) return false;
  // Version 10 alone has four more bytes here, which are passed over.
  if (version_ == 10 && !in_.skip(4)) return false;
  if (view != nullptr) {
    if (sides < 0 || frame < 0 || mount < 0) return broken();
    // Each band lies on both sides of the image. Sides 5, frame 10 and mount 20 add 70, so a
    // 1000-pixel-wide image becomes 1070, and the total must still fit in int32.
    const int64_t bands = 2 * (static_cast<int64_t>(sides) + frame + mount);
    if (view->image->width + bands > std::numeric_limits<int32_t>::max() ||
        view->image->height + bands > std::numeric_limits<int32_t>::max()) {
      return broken();
    }
    view->sides_size = sides;
    view->frame_size = frame;
    view->mount_size = mount;
  }

  // Up to version 17 the working report gets an appearance for every view, carrying the name read
  // above.
  if (version_ <= 17 && view != nullptr) {
    std::unique_ptr<VelViewAppearance> va = vel_view_appearance_new(view);
    if (va == nullptr) return false;
    va->name = std::move(name);
    t.working->view_appearances.append(std::move(va));
  }

  if (version_ < 19) return true;
  uint32_t n;
  if (!read_count(n, 9 + xy_size())) return false;
  for (uint32_t i = 0; i < n; ++i) {
    std::unique_ptr<VelMark> mark = view ? std::make_unique<VelMark>() : nullptr;
    VelMark* m = mark.get();
    int32_t number;
    uint8_t placed;
    double x = 0.0, y = 0.0;
    if (!read_int32(number) || !read_u8(placed)) return false;
    // For an unplaced label x is null, so both coordinates are skipped and x and y stay 0.
    if (!read_xy(m && placed != 0 ? &x : nullptr, &y)) return false;
    if (!read_langstr(m ? &m->removal_comment : nullptr)) return false;
    if (m != nullptr) {
      m->number = number;
      // An unplaced label has no position.
      m->id_placed = placed != 0;
      m->id_x = m->id_placed ? x : 0.0;
      m->id_y = m->id_placed ? y : 0.0;
      // The mark goes into this view's list in t.marks, so mark appearances can later name it by
      // index within the view.
      t.marks.back().push_back(view->marks.append(std::move(mark)));
    }
  }
  return true;
}

bool Walk::read_mark_appearance(VelViewAppearance* va, const std::vector<VelMark*>* marks) {
  std::unique_ptr<VelMarkAppearance> ma = va ? std::make_unique<VelMarkAppearance>() : nullptr;
  VelMarkAppearance* a = ma.get();
  uint32_t mark_index, colour;
  uint8_t shown;
  double x = 0.0, y = 0.0;
  // Everything is read before the index is checked, so skipping and building consume the same
  // bytes.
  if (!read_uint32(mark_index) || !read_uint32(colour) || !read_u8(shown)) return false;
  if (!read_xy(a && shown != 0 ? &x : nullptr, &y)) return false;
  if (!read_langstr(a ? &a->comment : nullptr)) return false;
  if (!read_figures(a) || !read_texttags(a) || !read_remarktags(a) || !read_symboltags(a)) {
    return false;
  }
  if (a == nullptr) return true;
  // A mark index outside this view's marks is broken.
  if (marks == nullptr || mark_index >= marks->size()) return broken();
  a->mark = (*marks)[mark_index];
  a->colour = colour;
  a->id_shown = shown != 0;
  a->id_x = a->id_shown ? x : 0.0;
  a->id_y = a->id_shown ? y : 0.0;
  va->mark_appearances.append(std::move(ma));
  return true;
}

bool Walk::read_view_appearances(TypeContext& t, VelReport* report) {
  uint32_t n;
  if (!read_count(n, 8)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t view_index;
    if (!read_uint32(view_index)) return false;
    std::unique_ptr<VelViewAppearance> va;
    if (report != nullptr) {
      // The view index is checked only when building. The mark lookup below happens only then too.
      if (view_index >= t.views.size()) return broken();
      va = vel_view_appearance_new(t.views[view_index]);
      if (va == nullptr) return false;
    }
    VelViewAppearance* v = va.get();
    if (!read_langstr(v ? &v->name : nullptr)) return false;
    if (version_ >= 20) {
      uint8_t flags[3];
      if (!read_langstr(v ? &v->comment : nullptr) || !in_.read(flags, sizeof flags)) {
        return false;
      }
      if (v != nullptr) {
        v->hide_name = flags[0] != 0;
        v->hide_legend = flags[1] != 0;
        v->extra_copy_without_closeups = flags[2] != 0;
      }
    }
    if (version_ >= 19) {
      const std::vector<VelMark*>* marks =
          v != nullptr ? &t.marks[static_cast<size_t>(view_index)] : nullptr;
      uint32_t count;
      if (!read_count(count, 29 + xy_size())) return false;
      for (uint32_t m = 0; m < count; ++m) {
        if (!read_mark_appearance(v, marks)) return false;
      }
      if (!read_count(count, 24)) return false;
      for (uint32_t c = 0; c < count; ++c) {
        std::unique_ptr<VelCloseup> closeup = v ? std::make_unique<VelCloseup>() : nullptr;
        uint32_t number;
        int32_t rect[4];
        if (!read_uint32(number)) return false;
        for (int32_t& value : rect) {
          if (!read_int32(value)) return false;
        }
        if (!read_langstr(closeup ? &closeup->comment : nullptr)) return false;
        if (closeup != nullptr) {
          // Negative close-up sizes are broken. Negative x and y are allowed.
          if (rect[2] < 0 || rect[3] < 0) return broken();
          closeup->number = number;
          closeup->x = rect[0];
          closeup->y = rect[1];
          closeup->width = rect[2];
          closeup->height = rect[3];
          v->closeups.append(std::move(closeup));
        }
      }
    }
    if (report != nullptr) report->view_appearances.append(std::move(va));
  }
  return true;
}

bool Walk::read_report(TypeContext& t, uint32_t index, uint32_t count) {
  // unstarted is true for the last report of a type flagged as having no report yet. That report
  // is the stored working report of versions 18 to 21.
  const bool last = index + 1 == count;
  // Versions 18 to 21 store the working report of a type without report;
  // before 18 the reader makes it.
  const bool unstarted = version_ >= 18 && t.no_report_yet && last;

  VelReport* report = nullptr;
  if (building()) {
    std::unique_ptr<VelReport> made = vel_report_new();
    if (made == nullptr) return false;
    report = t.type->reports.append(std::move(made));
  }
  // The summary reads the details of the last report of a started type only.
  std::unique_ptr<VelReport> details;
  // The summary reads the last report of a started type into a scratch report that is not added to
  // any model.
  if (summary_ != nullptr && last && !t.no_report_yet) {
    details = vel_report_new();
    if (details == nullptr) return false;
  }

  // From version 22 the 16-byte identifier is stored. Before that each built report gets a fresh
  // UUID, except an unstarted working report.
  if (version_ >= 22) {
    if (report != nullptr) {
      if (!in_.read(report->identifier.bytes.data(), report->identifier.bytes.size())) {
        return false;
      }
    } else if (!in_.skip(16)) {
      return false;
    }
  } else if (report != nullptr && !unstarted && !vel_uuid_generate(report->identifier)) {
    return false;
  }
  // The details land in the built report, or in the summary's scratch report, or are skipped when
  // both are null.
  if (!read_report_details(report != nullptr ? report : details.get())) return false;

  std::vector<HeldMarkAppearance> held;
  if (version_ <= 18) {
    if (report != nullptr) {
      // Each report starts from the remarks of the one before.
      if (const VelReport* previous = report->prev_record()) {
        for (const VelRemark* r : previous->remark_list) {
          // charge is given an estimate for each copied remark: 128 plus twice its code and
          // description bytes. A false return stops the read before the copy.
          if (!charge(128 + 2 * (r->code.size() + langstr_bytes(r->description)))) return false;
        }
        if (!vel_remark_list_copy_remarks(report->remark_list, previous->remark_list)) {
          return false;
        }
      }
      index_report_codes(*report);
    }
    if (!read_legacy_marks(t, report, held)) return false;
  }
  if (version_ >= 15 && !read_text_sheet(report ? report->text_sheet.get() : nullptr)) {
    return false;
  }
  if (version_ >= 18 && !read_view_appearances(t, report)) return false;
  // In 19 and 20 a repeated code is dropped.
  if (version_ >= 19 && !read_remarks(report ? &report->remark_list : nullptr, version_ <= 20)) {
    return false;
  }
  // The report's position in the type's list, where the working report of
  // 9 to 17 comes first.
  const int32_t position = static_cast<int32_t>(version_ <= 17 ? index + 1 : index);
  if (report != nullptr && version_ <= 18 &&
      !form_legacy_view_appearances(*report, position, held)) {
    return false;
  }

  if (details != nullptr) {
    // Strictly later wins; between equal dates the first read stays.
    if (summary_->latest_report == nullptr ||
        vel_report_compare_dates(*details, *summary_->latest_report) > 0) {
      summary_->latest_report = std::move(details);
    }
  }
  return true;
}

bool Walk::read_report_type() {
  TypeContext t;
  if (building()) {
    std::unique_ptr<VelReportType> type =
        version_ >= 21 ? std::make_unique<VelReportType>() : vel_report_type_new_legacy();
    if (type == nullptr) return false;
    t.type = file_->report_types.append(std::move(type));
  }
  if (version_ >= 21 && !read_langstr(t.type ? &t.type->name : nullptr)) return false;
  if (version_ >= 18) {
    uint8_t flag;
    if (!read_u8(flag)) return false;
    t.no_report_yet = flag != 0;
  }
  int32_t ongoing;
  if (!read_int32(ongoing)) return false;
  // The summary keeps the flag of the last report type.
  if (summary_ != nullptr) summary_->ongoing = ongoing != 0;

  // Before version 18 the file stores no working report, so one is made here ahead of the reports
  // read below.
  if (version_ <= 17 && building()) {
    std::unique_ptr<VelReport> working = vel_report_new();
    if (working == nullptr) return false;
    t.working = t.type->reports.append(std::move(working));
  }

  uint32_t views;
  if (!read_count(views, version_ >= 21 ? 20 : 12)) return false;
  for (uint32_t i = 0; i < views; ++i) {
    if (!read_view(t)) return false;
  }
  if (version_ <= 20 && !read_codesets()) return false;

  uint32_t reports;
  if (!read_count(reports, 14)) return false;
  // Before 18 the file holds only started reports.
  if (version_ <= 17) t.no_report_yet = reports == 0;
  for (uint32_t i = 0; i < reports; ++i) {
    if (!read_report(t, i, reports)) return false;
  }

  if (version_ >= 15 && version_ <= 17) {
    // The working report's text sheet, kept only while it is the only report.
    std::unique_ptr<VelTextSheet> dropped;
    VelTextSheet* sheet = nullptr;
    if (building()) {
      // The working report keeps this sheet only when no started report was read. Otherwise it is
      // read into a throwaway sheet.
      if (reports == 0) {
        sheet = t.working->text_sheet.get();
      } else {
        dropped = vel_text_sheet_new();
        if (dropped == nullptr) return false;
        sheet = dropped.get();
      }
    }
    if (!read_text_sheet(sheet)) return false;
  }
  if (!building()) return true;

  // With any started report, the working report made earlier is removed again.
  if (version_ <= 17 && reports > 0) vel_report_destroy(t.working);
  t.type->no_report_yet = t.no_report_yet;
  t.type->ongoing = ongoing != 0;
  // These tables hold per-type state and are emptied before the next type is read.
  erasing_position_.clear();
  mark_bytes_.clear();
  report_codes_.clear();
  // Versions before 21 have no stored basic data, so it is derived from this type.
  return version_ >= 21 || derive_basic_data(t);
}

bool Walk::run() {
  if (!read_and_verify_file_format_version()) return false;
  if (summary_ != nullptr) summary_->format_version = version_;

  std::string* object_id = file_ ? &file_->object_id : summary_ ? &summary_->object_id : nullptr;
  // The object ID is a length-prefixed text in every version, and it goes to the file, the
  // summary, or nowhere.
  if (!read_old_string(object_id)) return false;
  if (version_ >= 22) {
    uint32_t n;
    if (!read_count(n, 1)) return false;
    std::vector<std::string>* ids = file_      ? &file_->inventory_ids
                                    : summary_ ? &summary_->inventory_ids
                                               : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
      std::string id;
      // Inventory IDs are kept in file order, duplicates included.
      if (!read_string(ids ? &id : nullptr)) return false;
      if (ids != nullptr) ids->push_back(std::move(id));
    }
  }
  if (version_ >= 21) {
    uint32_t n;
    if (!read_count(n, 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
      VelImage* image = nullptr;
      // Building keeps the images in images_ through read_image. The local pointer itself is not
      // needed.
      if (!read_image(building() ? &image : nullptr)) return false;
    }
    if (!read_codesets()) return false;
  }

  uint32_t types = 1;
  // Before version 21 there is exactly one report type and no count for it.
  if (version_ >= 21 && !read_count(types, 17)) return false;
  for (uint32_t i = 0; i < types; ++i) {
    if (!read_report_type()) return false;
  }

  if (version_ >= 21) {
    if (!read_blocks(file_ ? file_->basic_data.get() : nullptr)) return false;
    if (!read_remarks(file_ ? &file_->active_remark_list : nullptr, false)) return false;
  }
  int32_t next_item_number = 0;
  if (version_ >= 15 && !read_int32(next_item_number)) return false;
  uint8_t method = 0;
  uint32_t style = 0;
  if (version_ >= 17) {
    if (!read_u8(method) || !read_uint32(style)) return false;
    // Other values have no meaning, and the writer would refuse them.
    if (method > 1) return broken();
  } else if (version_ >= 15) {
    // Versions 15 and 16 store neither value, so the text-size method and mark ID style take these
    // defaults.
    method = VEL_VIEW_TEXT_SIZE_METHOD_HEIGHT;
    style = VEL_MARK_ID_STYLE_HASH_NUMBER;
  }
  if (!building()) return true;

  // Before 15 the counter stands at the number of marks read.
  if (version_ >= 15 && !set_next_item_number(next_item_number)) return false;
  file_->view_text_size_method = method;
  file_->mark_id_style = style;
  file_->format_version = version_;
  // Up to version 18, codeset translations are merged once the whole file is read.
  if (version_ <= 18 && !merge_codeset_translations()) return false;
  return true;
}

// A new mark or close-up takes the counter plus one, so a counter read from
// the file is raised to the highest number in use (a lower one would give a
// new item an existing number). A counter that can no longer grow stays at the
// top: the file reads as it is, and only adding an item to it is refused.
bool Walk::set_next_item_number(int32_t stored) {
  int64_t counter = stored;
  for (const VelReportType* type : file_->report_types) {
    for (const VelView* view : type->views) {
      for (const VelMark* mark : view->marks) counter = std::max<int64_t>(counter, mark->number);
    }
    for (const VelReport* report : type->reports) {
      for (const VelViewAppearance* shown : report->view_appearances) {
        for (const VelCloseup* closeup : shown->closeups) {
          counter = std::max<int64_t>(counter, closeup->number);
        }
      }
    }
  }
  // The counter is clamped to the int32 range before it is stored.
  counter = std::min<int64_t>(counter, std::numeric_limits<int32_t>::max());
  file_->next_item_number = static_cast<int32_t>(counter);
  return true;
}
}  // namespace vel_object_file_reader_internal

using vel_object_file_reader_internal::Input;
using vel_object_file_reader_internal::Walk;

namespace {

std::unique_ptr<VelObjectFile> read_whole_file(const std::string& path, bool image_data) {
  std::unique_ptr<VelObjectFile> file;
  bool ok = vel_error_guard([&] {
    auto in = std::make_unique<Input>();
    if (!in->open(path)) return false;
    file = vel_object_file_new();
    if (file == nullptr) return false;
    Walk walk(*in, file.get(), nullptr);
    // Leaving out image data makes read_image take only dimensions and not copy the bytes.
    if (!image_data) walk.leave_out_image_data();
    return walk.run();
  });
  // On any failure the partly built file is dropped, and the caller gets null.
  if (!ok) return nullptr;
  return file;
}

}  // namespace

std::unique_ptr<VelObjectFile> vel_object_file_io_read(const std::string& path) {
  return read_whole_file(path, true);
}

std::unique_ptr<VelObjectFile> vel_object_file_io_read_without_image_data(const std::string& path) {
  return read_whole_file(path, false);
}

namespace {

// Reads the summary once `open` has opened the input.
template <class Open>
std::unique_ptr<VelObjectFileSummary> read_summary(const Open& open) {
  std::unique_ptr<VelObjectFileSummary> summary;
  // Neither a file nor a summary is built when the open or any read fails.
  bool ok = vel_error_guard([&] {
    Input in;
    if (!open(in)) return false;
    summary = vel_object_file_summary_new();
    if (summary == nullptr) return false;
    Walk walk(in, nullptr, summary.get());
    return walk.run();
  });
  if (!ok) return nullptr;
  return summary;
}

}  // namespace

std::unique_ptr<VelObjectFileSummary> vel_object_file_io_read_summary(const std::string& path) {
  return read_summary([&](Input& in) { return in.open(path); });
}

std::unique_ptr<VelObjectFileSummary> vel_object_file_io_read_summary_in_folder(
    int folder_fd, const char* name, const std::string& path) {
  return read_summary([&](Input& in) { return in.open_in_folder(folder_fd, name, path); });
}

// Reads only the magic, version and object ID from bytes already in memory, such as the head
// gathered by a copy. A head too short or not an object file gives nullopt.
std::optional<std::string> vel_object_file_io_read_object_id_from_head(std::string_view head) {
  std::optional<std::string> object_id;
  vel_error_guard([&] {
    Input in;
    in.open_bytes(head);
    std::string id;
    Walk walk(in, nullptr, nullptr);
    // The ID is moved out only on success, so a failed read leaves object_id empty.
    if (walk.read_object_id(id)) object_id = std::move(id);
  });
  return object_id;
}
