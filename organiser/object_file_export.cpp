#include "organiser/object_file_export.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <vector>

#include "core/date.h"
#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/file_types.h"
#include "core/object_file.h"
#include "core/object_file_reader.h"
#include "core/remark.h"
#include "core/uuid.h"
#include "core/view.h"
#include "core/xml.h"

namespace {

// Older files lack what the export describes (report identifiers among it).
constexpr uint32_t kOldestExportableVersion = 22;

// The export's text, gathered in memory and written in large pieces: one
// formatted write per element cost more than reading the whole object file,
// and a string's checks per append were a tenth of the export.
class ExportText {
 public:
  explicit ExportText(VelSafeFileWriter& writer)
      : writer_(writer), buffer_(new char[kStart]), capacity_(kStart) {}

  ExportText& operator<<(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  ExportText& operator<<(int number) {
    reserve(16);
    char* at = buffer_.get() + size_;
    size_ += static_cast<size_t>(std::to_chars(at, at + 16, number).ptr - at);
    return *this;
  }
  ExportText& tabs(int count) {
    reserve(static_cast<size_t>(count));
    std::memset(buffer_.get() + size_, '\t', static_cast<size_t>(count));
    size_ += static_cast<size_t>(count);
    return *this;
  }
  // The text escaped as vel_xml_write_string escapes it; false with its
  // error text for bytes XML cannot hold.
  bool escaped(std::string_view text_latin1) {
    const size_t plain = vel_xml_latin1_plain_length(text_latin1);
    append(text_latin1.data(), plain);
    if (plain == text_latin1.size()) return true;
    escaping_.clear();
    if (!vel_xml_append_latin1_escaped(escaping_, text_latin1.substr(plain))) return false;
    append(escaping_.data(), escaping_.size());
    return true;
  }
  // One line per translation, as vel_xml_write_langstr writes them. The
  // fixed parts go in with one check for room each: a langstr per mark
  // appearance makes this the export's most frequent line.
  bool langstr(const VelLangstr& text, std::string_view name, int count) {
    for (const VelLangstrTranslation& t : text.translations) {
      open_line(count, name, 7);
      put(" lang=\"", 7);
      if (!escaped(t.tag)) return false;
      reserve(2);
      put("\">", 2);
      if (!escaped(t.text)) return false;
      close_line(name);
    }
    return true;
  }
  bool element(int count, std::string_view name, const std::string& text_latin1) {
    open_line(count, name, 1);
    put(">", 1);
    if (!escaped(text_latin1)) return false;
    close_line(name);
    return true;
  }
  // Writes what has gathered once it is large, or always when `all`,
  // straight to the file: a stream's buffer would copy it once more, and
  // would put off a failed write until the commit, which words it its own way.
  bool flush(bool all) {
    if (size_ == 0 || (!all && size_ < kPiece)) return true;
    if (!writer_.write(buffer_.get(), size_)) {
      vel_error_set_file_io_writing();
      return false;
    }
    // The disk starts on the piece while the rest is made; the commit's
    // sync then waits for less. Only a hint: the sync makes the promise.
    sync_file_range(writer_.fd(), static_cast<off_t>(written_), static_cast<off_t>(size_),
                    SYNC_FILE_RANGE_WRITE);
    written_ += size_;
    size_ = 0;
    return true;
  }

 private:
  static constexpr size_t kPiece = 256 * 1024;
  static constexpr size_t kStart = 2 * kPiece;

  void append(const char* data, size_t n) {
    reserve(n);
    put(data, n);
  }
  // A line's tabs and "<name", with room for `more` bytes after them.
  void open_line(int count, std::string_view name, size_t more) {
    const auto tabs_count = static_cast<size_t>(count);
    reserve(tabs_count + 1 + name.size() + more);
    std::memset(buffer_.get() + size_, '\t', tabs_count);
    size_ += tabs_count;
    put("<", 1);
    put(name.data(), name.size());
  }
  void close_line(std::string_view name) {
    reserve(name.size() + 4);
    put("</", 2);
    put(name.data(), name.size());
    put(">\n", 2);
  }
  // Only after a reserve that made room for it.
  void put(const char* data, size_t n) {
    std::memcpy(buffer_.get() + size_, data, n);
    size_ += n;
  }
  // Room for n more bytes; one element can outgrow a piece.
  void reserve(size_t n) {
    if (n <= capacity_ - size_) return;
    const size_t capacity = std::max(2 * capacity_, size_ + n);
    std::unique_ptr<char[]> larger(new char[capacity]);
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ = capacity;
  }

  VelSafeFileWriter& writer_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_;
  size_t size_ = 0;
  uint64_t written_ = 0;
  std::string escaping_;
};

// The previous report's appearance of each mark, the first where a mark has
// several, as vel_report_get_mark_appearance_for_mark finds it: sorted once
// per report instead of searched for every mark. A sorted array, refilled for
// each report, where a hash table took an allocation per appearance.
class Appearances {
 public:
  void fill(const VelReport* report) {
    entries_.clear();
    if (report == nullptr) return;
    uint32_t order = 0;
    for (const VelViewAppearance* view_appearance : report->view_appearances) {
      for (const VelMarkAppearance* appearance : view_appearance->mark_appearances) {
        entries_.push_back({appearance->mark, order++, appearance});
      }
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.mark != b.mark ? std::less<const VelMark*>()(a.mark, b.mark) : a.order < b.order;
    });
  }
  // The first appearance of the mark, or null.
  const VelMarkAppearance* find(const VelMark* mark) const {
    const auto at = std::lower_bound(
        entries_.begin(), entries_.end(), mark,
        [](const Entry& e, const VelMark* m) { return std::less<const VelMark*>()(e.mark, m); });
    return at != entries_.end() && at->mark == mark ? at->appearance : nullptr;
  }

 private:
  struct Entry {
    const VelMark* mark;
    uint32_t order;
    const VelMarkAppearance* appearance;
  };
  std::vector<Entry> entries_;
};

// "new" where the previous report has no appearance of the mark (or there is
// no previous report).
const char* mark_appearance_status(const Appearances& previous,
                                   const VelMarkAppearance& appearance) {
  const VelMarkAppearance* before = previous.find(appearance.mark);
  if (before == nullptr) return "new";
  return vel_mark_appearance_is_different(appearance, *before) ? "changed" : "unchanged";
}

bool write_view(ExportText& out, const VelObjectFile& object_file, const VelView& view) {
  out << "\n\t\t<view>\n";
  for (const VelMark* mark : view.marks) {
    // The item ID text is letters, digits and '#' only, so it needs no escaping.
    out << "\t\t\t<mark id=\"" << static_cast<int>(mark->number) << "\" id-text=\""
        << vel_object_file_get_item_id_string(object_file, mark->number) << "\"";
    if (mark->removal_comment.translations.empty()) {
      out << "/>\n";
    } else {
      out << ">\n";
      if (!out.langstr(mark->removal_comment, "removal-comment", 4)) return false;
      out << "\t\t\t</mark>\n";
    }
  }
  out << "\t\t</view>\n";
  return out.flush(false);
}

bool write_mark_appearance(ExportText& out, const Appearances& previous,
                           const VelMarkAppearance& appearance) {
  out << "\n\t\t\t\t<mark-appearance mark-id=\""
      << static_cast<int>(appearance.mark != nullptr ? appearance.mark->number : 0)
      << "\" status=\"" << mark_appearance_status(previous, appearance) << "\"";
  if (appearance.comment.translations.empty() && appearance.remark_tags.empty()) {
    out << "/>\n";
    return true;
  }
  out << ">\n";
  if (!out.langstr(appearance.comment, "description", 5)) return false;
  for (const VelRemarktag* tag : appearance.remark_tags) {
    out << "\t\t\t\t\t<remark-tag>\n";
    for (const VelRemarktagCode* code : tag->codes) {
      if (!out.element(6, "remark-code", code->code)) return false;
    }
    out << "\t\t\t\t\t</remark-tag>\n";
  }
  out << "\t\t\t\t</mark-appearance>\n";
  return true;
}

bool write_report(ExportText& out, Appearances& previous, const VelObjectFile& object_file,
                  const VelReportType& type, const VelReport& report) {
  char uuid[37];
  vel_uuid_to_char_buf(report.identifier, uuid, true);
  const bool ongoing = type.ongoing && report.next_record() == nullptr;
  const VelDate& d = report.date;
  const bool empty_date = vel_date_is_empty(d);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", empty_date ? 0 : d.year,
                empty_date ? 0 : d.month, empty_date ? 0 : d.day);
  out << "\n\t\t<report uuid=\"" << uuid << "\" locked=\"" << (ongoing ? "false" : "true")
      << "\">\n\t\t\t<date>" << date << "</date>\n";
  if (!out.langstr(report.description, "description", 3)) return false;
  if (!report.signature.empty() && !out.element(3, "signature", report.signature)) return false;
  std::unique_ptr<VelRemarkList> remarks =
      vel_object_file_get_remark_list_for_report(object_file, type, report, false);
  if (remarks == nullptr) return false;
  for (const VelRemark* remark : *remarks) {
    out << "\t\t\t<remark>\n";
    if (!out.element(4, "code", remark->code) ||
        !out.langstr(remark->description, "description", 4)) {
      return false;
    }
    out << "\t\t\t</remark>\n";
  }
  previous.fill(report.prev_record());
  for (const VelViewAppearance* view_appearance : report.view_appearances) {
    const int view_index =
        view_appearance->view != nullptr ? vel_view_get_index(*view_appearance->view) : 0;
    out << "\n\t\t\t<view-appearance view-index=\"" << view_index << "\">\n";
    if (!out.langstr(view_appearance->name, "name", 4) ||
        !out.langstr(view_appearance->comment, "description", 4)) {
      return false;
    }
    for (const VelMarkAppearance* appearance : view_appearance->mark_appearances) {
      if (!write_mark_appearance(out, previous, *appearance)) return false;
    }
    out << "\t\t\t</view-appearance>\n";
  }
  out << "\t\t</report>\n";
  return out.flush(false);
}

bool write_export(VelSafeFileWriter& writer, const VelObjectFile& object_file,
                  const std::string& path_latin1) {
  ExportText out(writer);
  Appearances previous;
  out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n\n<object-file-export>\n\n";
  if (!out.element(1, "id", object_file.object_id)) return false;
  if (!object_file.inventory_ids.empty()) {
    out << "\n";
    for (const std::string& inventory_id : object_file.inventory_ids) {
      if (!out.element(1, "inventory-id", inventory_id)) return false;
    }
  }
  out << "\n\t<object-file path=\"";
  if (!out.escaped(path_latin1)) return false;
  out << "\"/>\n";
  for (const VelReportType* type : object_file.report_types) {
    out << "\n\t<report-type>\n";
    if (!out.langstr(type->name, "name", 2)) return false;
    for (const VelView* view : type->views) {
      if (!write_view(out, object_file, *view)) return false;
    }
    if (!type->no_report_yet) {
      for (const VelReport* report : type->reports) {
        if (!write_report(out, previous, object_file, *type, *report)) return false;
      }
    }
    out << "\t</report-type>\n";
  }
  out << "\n</object-file-export>\n";
  return out.flush(true);
}

}  // namespace

bool vel_object_file_export_write(const std::string& export_folder, const std::string& path) {
  return vel_error_guard([&] {
    // The export carries no images, so their bytes are passed over.
    std::unique_ptr<VelObjectFile> object_file = vel_object_file_io_read_without_image_data(path);
    if (object_file == nullptr) return false;
    if (object_file->format_version < kOldestExportableVersion) {
      vel_error_set(
          "The object file is too old to be exported. Please open and resave the file first.");
      return false;
    }
    std::optional<std::string> path_latin1 = vel_convert_utf8_to_latin1(path);
    if (!path_latin1) {
      vel_error_set_utf8_printf("Unsupported characters in object file name: %s", path.c_str());
      return false;
    }
    std::optional<std::string> export_path = vel_object_file_create_fat_safe_file_path(
        export_folder.c_str(), object_file->object_id, VEL_FILE_TYPE_XML);
    if (!export_path) return false;
    // The earlier export is replaced only by a complete new one. A writer
    // that cannot start says "Cannot create file." with the system's reason.
    VelSafeFileWriter writer;
    if (!writer.open(*export_path)) return false;
    if (!write_export(writer, *object_file, *path_latin1)) {
      writer.abort();
      return false;
    }
    // Freed while the disk takes the text, not after the syncs.
    object_file.reset();
    return writer.commit();
  });
}
