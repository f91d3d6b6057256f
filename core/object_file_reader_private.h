// The object-file reader's own parts, shared by its source files only: the
// buffered input, and the walk over the file whose rebuilding of files
// before version 19 lives in a file of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/object_file.h"
#include "core/object_file_format.h"

namespace vel_object_file_reader_internal {

// The read buffer holds a whole ztext of the longest kind with its NUL, so
// every text is found in it and allocated once at its size. Reads start small
// after a jump and grow, so that passing over images reads nothing extra.
constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kFirstFill = 4096;
static_assert(kBufferSize > kVelObjectFileMaxZtextLength + 1);

// Old files kept the marks with the reports, and rebuilding them copies every
// surviving mark into every later report. A small file could ask for an
// unbounded model that way, so the copies are counted against this many bytes
// (estimated); beyond it the model could not be held.
constexpr uint64_t kRebuildBudget = uint64_t{512} << 20;
// Legacy remark tags are merged into sorted remark lists one by one, and
// descriptions are merged translation by translation; both grow quadratically.
// No real file comes near these.
constexpr size_t kMaxLegacyRemarks = 10000;
constexpr size_t kMaxMergedTranslations = 1000;

// Sets the broken-file text; false.
bool broken();

// Sequential reading of the object file through one buffer, with the file's
// size known up front so that no length or count read from it is believed
// before it is compared with what remains.
class Input {
 public:
  Input() = default;
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool open(const std::string& path);
  // The file `name` of the folder open as `folder_fd`, with the same checks;
  // `path` only names the file in the error texts.
  bool open_in_folder(int folder_fd, const char* name, const std::string& path);
  // Bytes already read, as the whole of the input.
  void open_bytes(std::string_view bytes);

  uint64_t offset() const { return base_ + pos_; }
  // Whether a read met the end of the file (rather than failing).
  bool hit_end() const { return hit_end_; }
  // Bytes left to read; unlimited when the file's size is not known.
  uint64_t remaining() const {
    if (!size_known_) return std::numeric_limits<uint64_t>::max();
    return size_ > offset() ? size_ - offset() : 0;
  }

  // Exactly n bytes; the end of the file on the way makes it broken.
  bool read(void* out, size_t n) {
    // The usual case, where the small fixed reads become single moves.
    if (n <= len_ - pos_) {
      std::memcpy(out, buffer_.get() + pos_, n);
      pos_ += n;
      return true;
    }
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
      if (pos_ == len_) {
        size_t got;
        if (!more(&got)) return false;
        if (got == 0) return at_end();
      }
      size_t k = std::min(n, len_ - pos_);
      std::memcpy(p, buffer_.get() + pos_, k);
      pos_ += k;
      p += k;
      n -= k;
    }
    return true;
  }

  // Passes over n bytes without reading them. Passing the end of the file
  // makes it broken at once, where its size is known, else at the next read.
  // Offsets beyond what off_t holds are refused by the reads that follow.
  bool skip(uint64_t n) {
    if (n <= len_ - pos_) {
      pos_ += static_cast<size_t>(n);
      return true;
    }
    if (n > remaining()) return broken();
    // Reads name their offsets, so passing over costs no call.
    base_ += pos_ + n;
    pos_ = 0;
    len_ = 0;
    fill_size_ = kFirstFill;
    return true;
  }

  // Bytes up to the next NUL, which is passed; more than `limit` of them
  // make the file broken. A null `out` only passes over them.
  bool read_ztext(std::string* out, size_t limit) {
    for (;;) {
      const uint8_t* start = buffer_.get() + pos_;
      const size_t available = len_ - pos_;
      const void* nul =
          available > 0 ? std::memchr(start, 0, std::min(available, limit + 1)) : nullptr;
      if (nul != nullptr) {
        const size_t k = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
        if (out != nullptr) out->assign(reinterpret_cast<const char*>(start), k);
        pos_ += k + 1;
        return true;
      }
      if (available > limit) return broken();
      size_t got;
      if (!more(&got)) return false;
      if (got == 0) return at_end();
    }
  }

  // The next bytes, at most `limit` of them, handed out in place and passed:
  // valid until the next call. Length 0 at the end of the file, which
  // `hit_end` then tells.
  bool next_piece(uint64_t limit, const uint8_t** data, size_t* length) {
    *length = 0;
    if (limit == 0) return true;
    if (pos_ == len_) {
      size_t got;
      if (!more(&got)) return false;
      if (got == 0) {
        hit_end_ = true;
        return true;
      }
    }
    *length = static_cast<size_t>(std::min<uint64_t>(limit, len_ - pos_));
    *data = buffer_.get() + pos_;
    pos_ += *length;
    return true;
  }

  // Copies n bytes to the descriptor without holding them in memory. A
  // failed write leaves the errno text behind `write_failure`.
  bool copy_to(int out_fd, uint64_t n, const char* write_failure);

 private:
  bool at_end() {
    hit_end_ = true;
    return broken();
  }

  // Moves what is left to the front of the buffer and reads more behind it;
  // `got` is 0 at the end of the file.
  bool more(size_t* got);

  static bool write_all(int fd, const uint8_t* data, size_t n, const char* failure);

  int fd_ = -1;
  bool size_known_ = false;
  uint64_t size_ = 0;
  bool kernel_copy_ = true;
  bool hit_end_ = false;
  uint64_t base_ = 0;  // file offset of buffer_[0]
  size_t pos_ = 0;
  size_t len_ = 0;
  size_t fill_size_ = kFirstFill;
  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// The views and marks of the report type being read, by index.
struct TypeContext {
  VelReportType* type = nullptr;
  std::vector<VelView*> views;
  std::vector<std::vector<VelMark*>> marks;  // per view, from version 19
  // Versions 9 to 17: the working report made before the views are read.
  VelReport* working = nullptr;
  bool no_report_yet = false;
};

// A mark appearance of a file before version 19, read with its report and
// moved into the report's view appearance of its view once those exist.
struct HeldMarkAppearance {
  VelView* view = nullptr;
  std::unique_ptr<VelMarkAppearance> appearance;
};

// What a langstr takes in memory, roughly: the rebuilding of old files charges
// its copies by it.
size_t langstr_bytes(const VelLangstr& text);

// One walk of the stream in file order for both readers. With an object file
// it builds and checks the whole model; without one it passes over what the
// summary does not need. Every structure takes its target as a pointer: null
// means "pass over", so the two readers cannot disagree on the layout.
class Walk {
 public:
  Walk(Input& in, VelObjectFile* file, VelObjectFileSummary* summary)
      : in_(in), file_(file), summary_(summary) {}

  bool run();
  // The head alone: the format checked and the object ID read.
  bool read_object_id(std::string& object_id) {
    return read_and_verify_file_format_version() && read_old_string(&object_id);
  }
  // Images keep their size and dimensions but not their bytes.
  void leave_out_image_data() { image_data_ = false; }

 private:
  bool building() const { return file_ != nullptr; }

  // Primitives.
  bool read_u8(uint8_t& v) { return in_.read(&v, 1); }
  // The fixed-size numbers are little-endian; defined here so that the walk's
  // many small reads are inlined (a call each was a tenth of a walk).
  // On a little-endian machine the bytes are the value: a byte-wise
  // assembly was left as a loop of shifts by the compiler.
  bool read_uint32(uint32_t& v) {
    uint8_t b[4];
    if (!in_.read(b, sizeof b)) return false;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, b, sizeof v);
    } else {
      v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return true;
  }
  bool read_int32(int32_t& v) {
    uint32_t u;
    if (!read_uint32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool read_double(double& v) {
    uint8_t b[8];
    if (!in_.read(b, sizeof b)) return false;
    uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&bits, b, sizeof bits);
    } else {
      for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(b[i]) << (8 * i);
    }
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  // A count of records that each take at least that many bytes: more of them
  // than the rest of the file could hold is a broken file, before anything is
  // made for them.
  bool read_count(uint32_t& n, uint64_t least_bytes_each) {
    if (!read_uint32(n)) return false;
    if (static_cast<uint64_t>(n) * least_bytes_each > in_.remaining()) return broken();
    return true;
  }
  size_t xy_size() const { return version_ < 12 ? 8 : 16; }
  bool read_xy(double* x, double* y);
  bool read_string(std::string* out) { return in_.read_ztext(out, kVelObjectFileMaxZtextLength); }
  bool read_old_string(std::string* out);
  bool read_langstr(VelLangstr* out);

  bool read_and_verify_file_format_version();
  bool read_image(VelImage** out);
  bool read_remarks(VelRemarkList* out, bool skip_repeated_codes);
  bool read_codesets();
  bool read_text_sheet_block(VelTextSheetSegment* segment);
  bool read_text_sheet_blocks(uint32_t count, VelTextSheetSegment* segment);
  bool read_blocks(VelTextSheetSegment* segment);
  bool read_text_sheet(VelTextSheet* sheet);
  bool read_report_details(VelReport* report);
  bool read_figures(VelMarkAppearance* appearance);
  bool read_texttags(VelMarkAppearance* appearance);
  bool read_remarktags(VelMarkAppearance* appearance);
  bool read_legacy_remarktags(VelMarkAppearance* appearance, VelReport* report);
  bool read_symboltags(VelMarkAppearance* appearance);

  bool read_report_type();
  bool read_view(TypeContext& t);
  bool read_mark_appearance(VelViewAppearance* va, const std::vector<VelMark*>* marks);
  bool read_view_appearances(TypeContext& t, VelReport* report);
  bool read_report(TypeContext& t, uint32_t index, uint32_t count);
  bool read_legacy_marks(TypeContext& t, VelReport* report, std::vector<HeldMarkAppearance>& held);
  bool form_legacy_view_appearances(VelReport& report, int32_t position,
                                    std::vector<HeldMarkAppearance>& held);
  bool place_legacy_remarktag(VelReport& report, VelMarkAppearance& appearance,
                              const VelRemarkList& chosen, double x, double y);
  bool derive_basic_data(TypeContext& t);
  bool merge_codeset_translations();
  bool set_next_item_number(int32_t stored);

  bool charge(uint64_t bytes);
  void index_report_codes(const VelReport& report);

  Input& in_;
  VelObjectFile* file_;
  VelObjectFileSummary* summary_;
  bool image_data_ = true;
  uint32_t version_ = 0;
  std::vector<VelImage*> images_;
  uint64_t budget_ = kRebuildBudget;

  // Files before version 19. The position of the report in which a mark
  // disappears, and what its record took in the file, which is what each
  // copy of its appearance costs.
  std::unordered_map<const VelMark*, int32_t> erasing_position_;
  std::unordered_map<const VelMark*, uint64_t> mark_bytes_;
  // The first remark of each code in the remark list of the report being read.
  std::unordered_map<std::string, VelRemark*> report_codes_;
};

}  // namespace vel_object_file_reader_internal
