#include "organiser/csv_import.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/encoding.h"
#include "core/error.h"
#include "core/file_system.h"
#include "core/image.h"
#include "core/image_codec.h"
#include "core/languages.h"
#include "core/object_file.h"
#include "core/object_file_writer.h"
#include "core/object_id_file_name.h"
#include "core/platform.h"
#include "core/raii.h"
#include "core/settings.h"
#include "core/stream.h"
#include "core/strip.h"
#include "core/template_fill.h"
#include "toolkit/message.h"

namespace {

constexpr const char* kSelectedTemplateName = "selected template";

// The field's text in ISO-8859-1 with surrounding white space removed and
// inner runs collapsed; none when the text has no ISO-8859-1 form.
std::optional<std::string> compact_latin1(std::string_view utf8) {
  std::optional<std::string> latin1 = vel_convert_utf8_to_latin1(utf8);
  if (!latin1) return std::nullopt;
  return vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(*latin1);
}

// The headers as the validation reads them, with the columns of meaning.
struct Columns {
  std::vector<std::string> headers;  // ISO-8859-1, stripped
  int jpeg = -1;
  int object_id = -1;
  int templ = -1;
};

Columns read_columns(const VelCsvTable& table) {
  Columns columns;
  const VelCsvRecord* header = vel_csv_table_get_record(table, 0);
  if (header == nullptr) return columns;
  int index = 0;
  for (const VelCsvField& field : vel_csv_record_get_fields(*header)) {
    std::string text = compact_latin1(vel_csv_record_get_field_text(*header, field)).value_or("");
    if (text == kCsvHeaderJpeg) columns.jpeg = index;
    if (text == kCsvHeaderObjectId) columns.object_id = index;
    if (text == kCsvHeaderTemplate) columns.templ = index;
    columns.headers.push_back(std::move(text));
    ++index;
  }
  return columns;
}

bool is_special_header(const std::string& header) {
  return header == kCsvHeaderJpeg || header == kCsvHeaderObjectId || header == kCsvHeaderTemplate;
}

std::string to_utf8(const std::string& latin1) {
  return vel_convert_latin1_to_utf8(latin1);
}

// A heading and its items, sorted by bytes when asked; nothing for no items.
void add_list(std::vector<CsvImportHeading>& headings, const char* heading,
              std::vector<std::string> items, bool sorted) {
  if (items.empty()) return;
  if (sorted) std::sort(items.begin(), items.end());
  headings.push_back({heading, std::move(items)});
}

void add_heading(std::vector<CsvImportHeading>& headings, const char* heading) {
  headings.push_back({heading, {}});
}

// Every text that occurs more than once, each once, sorted.
std::vector<std::string> duplicates_of(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  std::vector<std::string> duplicates;
  for (size_t i = 1; i < texts.size(); ++i) {
    if (texts[i] == texts[i - 1] && (duplicates.empty() || duplicates.back() != texts[i]))
      duplicates.push_back(texts[i]);
  }
  return duplicates;
}

// The records' object IDs (ISO-8859-1; empty for none) back to back in one
// text, so that a million records cost no heap block each.
class ObjectIds {
 public:
  void reserve(size_t count) { ends_.reserve(count); }
  void add(std::string_view id) {
    text_.append(id);
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    const size_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(start, ends_[i] - start);
  }

 private:
  std::string text_;
  std::vector<uint32_t> ends_;  // the table's text, which holds the IDs, fits 32 bits
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ID (ISO-8859-1) as a volume that ignores letter case compares it.
std::string casefold(std::string_view latin1) {
  if (is_ascii(latin1)) {
    std::string folded(latin1);
    for (char& c : folded) c = g_ascii_tolower(c);
    return folded;
  }
  const std::string utf8 = to_utf8(std::string(latin1));
  VelGPtr<char> unicode(g_utf8_casefold(utf8.c_str(), static_cast<gssize>(utf8.size())));
  return unicode.get();
}

// The hash of the ID's fold; ASCII, as most IDs are, without making the fold.
// One hash for both, since an ID outside ASCII may fold onto an ASCII one
// (Stra\xDFe onto strasse).
uint64_t fold_hash(std::string_view latin1) {
  const auto hash_of = [](std::string_view folded, auto fold) {
    uint64_t hash = 14695981039346656037u;
    for (char c : folded) hash = (hash ^ static_cast<unsigned char>(fold(c))) * 1099511628211u;
    return hash;
  };
  if (is_ascii(latin1))
    return hash_of(latin1,
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return hash_of(casefold(latin1), [](char c) { return c; });
}

// The IDs that would share one file on a volume that ignores letter case, in
// UTF-8: each spelling once, sorted. A long table must cost no heap block
// per ID: only IDs of equal hash have their folds made and compared.
std::vector<std::string> ids_sharing_a_file(const ObjectIds& ids) {
  std::vector<std::pair<uint64_t, uint32_t>> order;
  order.reserve(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].empty()) order.emplace_back(fold_hash(ids[i]), static_cast<uint32_t>(i));
  }
  std::sort(order.begin(), order.end());
  std::vector<std::string> spellings;
  std::vector<std::pair<std::string, uint32_t>> run;
  for (size_t i = 0; i < order.size();) {
    size_t end = i + 1;
    while (end < order.size() && order[end].first == order[i].first) ++end;
    if (end - i > 1) {
      // A run of equal hashes, mostly of one fold: the IDs whose fold occurs
      // more than once in it.
      run.clear();
      for (size_t k = i; k < end; ++k)
        run.emplace_back(casefold(ids[order[k].second]), order[k].second);
      std::sort(run.begin(), run.end());
      for (size_t k = 0; k < run.size(); ++k) {
        const bool shared = (k > 0 && run[k].first == run[k - 1].first) ||
                            (k + 1 < run.size() && run[k].first == run[k + 1].first);
        if (shared) spellings.push_back(to_utf8(std::string(ids[run[k].second])));
      }
    }
    i = end;
  }
  std::sort(spellings.begin(), spellings.end());
  spellings.erase(std::unique(spellings.begin(), spellings.end()), spellings.end());
  return spellings;
}

std::optional<std::string_view> field_text(const VelCsvRecord& record, int column) {
  return vel_csv_record_get_text(record, column);
}

// The object ID of a record (ISO-8859-1), none when missing or empty.
std::optional<std::string> record_object_id(const VelCsvRecord& record, int column) {
  const std::optional<std::string_view> text = field_text(record, column);
  if (!text) return std::nullopt;
  std::optional<std::string> id = compact_latin1(*text);
  if (!id || id->empty()) return std::nullopt;
  return id;
}

// Whether the text is printable ASCII without space at either end or two
// spaces in a row: its own ISO-8859-1 form, stripped and collapsed.
bool is_compact_ascii(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  char previous = 0;
  for (char c : text) {
    if (c < ' ' || c > '~' || (c == ' ' && previous == ' ')) return false;
    previous = c;
  }
  return true;
}

// Adds the record's object ID as record_object_id gives it, empty for none;
// most IDs need no copy of their own on the way.
void add_record_object_id(ObjectIds& ids, const VelCsvRecord& record, int column) {
  const std::optional<std::string_view> text = field_text(record, column);
  if (text && is_compact_ascii(*text)) {
    ids.add(*text);
    return;
  }
  ids.add(record_object_id(record, column).value_or(""));
}

// The file names of a JPEG field's CSV line; none when the field does not
// parse or holds more than one line. An empty field names no file.
std::optional<std::vector<std::string>> jpeg_file_names(std::string_view field) {
  // One plain name, as nearly every field holds, parses as itself: no
  // white space to trim, no quote or separator, no line end.
  if (!field.empty() && field.size() <= VEL_CSV_MAX_FIELD_LENGTH &&
      std::all_of(field.begin(), field.end(),
                  [](char c) { return c > ' ' && c < 0x7F && c != '"' && c != ','; })) {
    return std::vector<std::string>{std::string(field)};
  }
  std::unique_ptr<VelCsvTable> line = vel_csv_parse_string(field);
  if (!line) return std::nullopt;
  std::vector<std::string> names;
  if (line->records.size() > 1) return std::nullopt;
  if (line->records.size() == 1) {
    const VelCsvRecord& only = line->records.front();
    for (const VelCsvField& f : vel_csv_record_get_fields(only))
      names.emplace_back(vel_csv_record_get_field_text(only, f));
  }
  return names;
}

const VelTemplate* find_template(CsvImport& import, const std::string& name) {
  auto found = import.template_cache.find(name);
  if (found != import.template_cache.end()) return found->second.get();
  std::unique_ptr<VelTemplate> templ;
  for (const VelTemplateListEntry* entry = import.templates ? import.templates->first() : nullptr;
       entry != nullptr; entry = entry->next_record()) {
    if (vel_fs_utils_is_file_name_in_path(entry->path, name)) {
      templ = vel_template_io_read_from_file(entry->path);
      break;
    }
  }
  const VelTemplate* result = templ.get();
  import.template_cache.emplace(name, std::move(templ));
  return result;
}

void verify_rows_in_template(const Columns& columns, const VelTemplate& templ,
                             const std::string& name, std::vector<CsvImportHeading>& headings) {
  std::vector<std::string> missing;
  for (const std::string& header : columns.headers) {
    if (is_special_header(header)) continue;
    std::optional<std::pair<std::string, std::string>> split = split_csv_header(header);
    if (!split ||
        find_row_for_csv_header(*templ.basic_data, split->first, split->second) == nullptr)
      missing.push_back(to_utf8(header));
  }
  if (missing.empty()) return;
  std::sort(missing.begin(), missing.end());
  headings.push_back({std::string("Row(s) not in ") + name + ":", std::move(missing)});
}

// Whether the object files of a table's IDs exist, from one listing of the
// documents folder instead of one status query per record, which made a long
// table slow to check. Object file names are pure ASCII. A listed name exists.
// An unlisted one is absent on any volume when no listed name equals it but
// for ASCII letter case and every listed name is ASCII: volumes that ignore
// case fold ASCII letters alike, but may fold names outside ASCII onto ASCII
// ones (the Kelvin sign onto K). What the listing cannot settle, or every
// name when the folder cannot be listed, goes to the status query.
class ObjectFileFinder {
 public:
  explicit ObjectFileFinder(const VelWorkspace& workspace) : workspace_(workspace) {
    const std::string error = vel_error_get();
    DIR* folder = vel_fs_utils_open_folder(workspace.documents_folder_path);
    if (folder == nullptr) {
      vel_error_set(error);
      return;
    }
    // Raw names, without conversion: one that does not convert is no ASCII
    // name, and must still make the misses unsure.
    for (;;) {
      errno = 0;
      const struct dirent* entry = readdir(folder);
      if (entry == nullptr) {
        listed_ = errno == 0;
        break;
      }
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!is_ascii(name)) all_ascii_ = false;
      folded_.insert(ascii_lower(name));
      names_.insert(std::move(name));
    }
    closedir(folder);
    vel_error_set(error);
  }

  bool exists(std::string_view id) const {
    if (listed_) {
      // Nothing to find in an empty folder, as for a new workspace.
      if (names_.empty()) return false;
      std::string name = vel_convert_object_id_to_fat_safe_file_name_format(id);
      name += vel_file_type_get_default_file_name_extension_with_period(VEL_FILE_TYPE_OBJECT);
      if (names_.count(name) != 0) return true;
      if (all_ascii_ && folded_.count(ascii_lower(name)) == 0) return false;
    }
    return vel_workspace_get_object_file_status(workspace_, std::string(id)) != 0;
  }

 private:
  static bool is_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }
  static std::string ascii_lower(std::string name) {
    for (char& c : name) c = g_ascii_tolower(c);
    return name;
  }

  const VelWorkspace& workspace_;
  bool listed_ = false;
  bool all_ascii_ = true;
  std::unordered_set<std::string> names_;
  std::unordered_set<std::string> folded_;
};

bool is_regular_file(const std::string& path) {
  VelFsInfo info;
  return vel_fs_utils_get_info(path, info) && info.exists && info.is_regular_file;
}

// Steps 3 to 7 of the validation: the problems of the table itself.
void validate_table(CsvImport& import, const Columns& columns,
                    std::vector<CsvImportHeading>& headings, ObjectIds& ids) {
  const VelCsvTable& table = *import.table;
  if (table.records.size() < 2) add_heading(headings, "No records.");

  bool empty_header = false;
  std::vector<std::string> illegal;
  std::set<std::string> unsupported;
  for (const std::string& header : columns.headers) {
    if (header.empty()) {
      empty_header = true;
    } else if (!is_special_header(header)) {
      std::optional<std::pair<std::string, std::string>> split = split_csv_header(header);
      if (!split) {
        illegal.push_back(to_utf8(header));
      } else if (vel_supported_languages_get_index_for_tag(split->first) < 0) {
        unsupported.insert(split->first);
      }
    }
  }
  std::vector<std::string> nonempty_headers;
  for (const std::string& header : columns.headers)
    if (!header.empty()) nonempty_headers.push_back(to_utf8(header));
  if (empty_header) add_heading(headings, "Empty header(s).");
  add_list(headings, "Illegal header(s):", std::move(illegal), true);
  add_list(headings, "Unsupported languages(s):", {unsupported.begin(), unsupported.end()}, true);
  add_list(headings, "Duplicate header(s):", duplicates_of(std::move(nonempty_headers)), false);

  const VelCsvRecord* first_record = vel_csv_table_get_record(table, 1);

  if (columns.object_id < 0) {
    add_heading(headings, "Object ID column missing.");
  } else {
    bool empty_id = false;
    ids.reserve(table.records.size());
    for (const VelCsvRecord* r = first_record; r != nullptr; r = r->next_record()) {
      add_record_object_id(ids, *r, columns.object_id);
      if (ids[ids.size() - 1].empty()) empty_id = true;
    }
    if (empty_id) add_heading(headings, "Empty object ID field(s).");
    add_list(headings, "Duplicate object ID(s):", ids_sharing_a_file(ids), false);
  }

  if (columns.jpeg >= 0) {
    std::vector<std::string> illegal_fields;
    std::vector<std::string> illegal_names;
    std::vector<std::string> missing_files;
    for (const VelCsvRecord* r = first_record; r != nullptr; r = r->next_record()) {
      const std::optional<std::string_view> text = field_text(*r, columns.jpeg);
      // An empty field names no file.
      if (!text || text->empty()) continue;
      std::optional<std::vector<std::string>> names = jpeg_file_names(*text);
      if (!names) {
        illegal_fields.emplace_back(*text);
        continue;
      }
      for (const std::string& name : *names) {
        std::optional<std::string> path = get_jpeg_file_path(import.csv_path, name);
        if (!path) {
          illegal_names.push_back(name);
        } else if (!is_regular_file(*path)) {
          missing_files.push_back(name);
        }
      }
    }
    add_list(headings, "Illegal JPEG field(s):", std::move(illegal_fields), false);
    add_list(headings, "Illegal JPEG file name(s):", std::move(illegal_names), true);
    add_list(headings, "Missing JPEG file(s):", std::move(missing_files), true);
  }

  if (columns.templ >= 0) {
    bool empty_field = false;
    std::vector<std::string> missing;
    // Most records name the template of the one before.
    std::string last_name;
    const VelTemplate* last = nullptr;
    for (const VelCsvRecord* r = first_record; r != nullptr; r = r->next_record()) {
      const std::optional<std::string_view> name = field_text(*r, columns.templ);
      if (!name || name->empty()) {
        empty_field = true;
        continue;
      }
      if (*name != last_name || last_name.empty()) {
        last_name = *name;
        last = find_template(import, last_name);
      }
      if (last == nullptr) missing.emplace_back(*name);
    }
    if (empty_field) add_heading(headings, "Empty template field(s).");
    add_list(headings, "Missing/broken template file(s) in workspace:", std::move(missing), true);
  }
}

// ---- creation ----

// What the verifying decode found for one file: its size from the header,
// or the reason it is no JPEG.
struct JpegCheck {
  VelFileIdentity identity;
  bool valid = false;
  int width = 0;
  int height = 0;
  std::string error;
};

using IdentityKey = std::tuple<uint64_t, uint64_t, int64_t, int64_t, int64_t>;

IdentityKey identity_key(const VelFileIdentity& identity) {
  return {identity.device, identity.inode, identity.size, identity.modification_seconds,
          identity.modification_nanoseconds};
}

// The open file's identity, none with the error text set.
std::optional<VelFileIdentity> open_file_identity(FILE* file) {
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    vel_error_set_from_errno();
    return std::nullopt;
  }
  return vel_fs_utils_identity_from_stat(st);
}

// The file's bytes from its start in large pieces, read at offsets so that
// the FILE's own position and buffer stay as they are. libjpeg decodes its
// Huffman data on a fast path only while several kilobytes are buffered: with
// the stream's 4 KiB pieces most of a large photo took the slow path.
class JpegFilePieces {
 public:
  explicit JpegFilePieces(FILE* file) : fd_(fileno(file)), buffer_(new uint8_t[kPiece]) {}

  std::unique_ptr<VelInputStream> stream() {
    VelInputStreamPieces pieces;
    pieces.next = [](void* self, const uint8_t** data, size_t* length) {
      return static_cast<JpegFilePieces*>(self)->next(data, length);
    };
    pieces.skip = [](void* self, uint64_t n) {
      static_cast<JpegFilePieces*>(self)->offset_ += n;
      return true;
    };
    pieces.context = this;
    offset_ = 0;
    return vel_input_stream_new_for_pieces(pieces);
  }

 private:
  static constexpr size_t kPiece = size_t{256} << 10;

  bool next(const uint8_t** data, size_t* length) {
    ssize_t got;
    do {
      got = pread(fd_, buffer_.get(), kPiece, static_cast<off_t>(offset_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      vel_error_set("File read error.");
      return false;
    }
    offset_ += static_cast<uint64_t>(got);
    *data = buffer_.get();
    *length = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  uint64_t offset_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};

// The size comes from the header and a decode at 1/8 verifies the data, so
// even a huge image costs little memory. Any thread.
JpegCheck check_jpeg(FILE* in, const VelFileIdentity& identity) {
  JpegCheck check;
  check.identity = identity;
  JpegFilePieces pieces(in);
  check.valid = vel_jpeg_read_dimensions(pieces.stream().get(), &check.width, &check.height) &&
                vel_pixelbuf_check_image_dimensions(check.width, check.height) &&
                vel_jpeg_verify(pieces.stream().get());
  if (!check.valid) check.error = vel_error_get();
  return check;
}

// Verifies the import's JPEG files on the machine's cores ahead of the
// records that use them, each path once, in the order of use. The workers
// touch neither GTK nor the model. A result names the file it is about by
// its identity, so that a file changed since is verified anew by the caller.
class JpegVerifier {
 public:
  explicit JpegVerifier(std::vector<std::string> paths) : paths_(std::move(paths)) {
    results_.resize(paths_.size());
    finished_.resize(paths_.size(), false);
    for (size_t i = 0; i < paths_.size(); ++i) index_.emplace(paths_[i], i);
    const size_t cores = vel_platform_get_usable_cores();
    const size_t count = std::min({cores, paths_.size(), size_t{8}});
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~JpegVerifier() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    for (std::thread& thread : threads_) thread.join();
  }
  JpegVerifier(const JpegVerifier&) = delete;
  JpegVerifier& operator=(const JpegVerifier&) = delete;

  // The workers' result for the path, waited for; none when the path was not
  // given or its file could not be examined as a whole.
  std::optional<JpegCheck> take(const std::string& path) {
    auto found = index_.find(path);
    if (found == index_.end()) return std::nullopt;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return finished_[found->second]; });
    return results_[found->second];
  }

 private:
  void work() {
    for (;;) {
      size_t index = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || next_ == paths_.size()) return;
        index = next_++;
      }
      std::optional<JpegCheck> result = check_path(paths_[index]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = std::move(result);
        finished_[index] = true;
      }
      done_.notify_all();
    }
  }

  static std::optional<JpegCheck> check_path(const std::string& path) {
    VelFilePtr in(vel_fs_utils_open_file(path, "rb"));
    if (!in) return std::nullopt;
    const std::optional<VelFileIdentity> before = open_file_identity(in.get());
    if (!before) return std::nullopt;
    JpegCheck check = check_jpeg(in.get(), *before);
    // Rewritten while decoding: the caller decodes what it finds.
    if (open_file_identity(in.get()) != before) return std::nullopt;
    return check;
  }

  std::vector<std::string> paths_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::optional<JpegCheck>> results_;
  std::vector<bool> finished_;
  size_t next_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<std::thread> threads_;
};

// One import's verified files, by identity: a file is decoded once however
// many records name it.
struct JpegChecks {
  JpegVerifier* verifier = nullptr;
  std::map<IdentityKey, JpegCheck> by_identity;
};

// An image added from a file that was verified at its identity.
struct ImportedJpeg {
  VelImage* image;
  VelFileIdentity identity;
  std::string path;
};

// The JPEG file as an image over its own open file, so its bytes are copied
// only into the object file. Null after the error was shown.
std::unique_ptr<VelImage> import_jpeg(VelWindowStack* stack, JpegChecks& checks,
                                      const std::string& id_utf8, const std::string& path,
                                      VelFileIdentity& identity) {
  VelFilePtr in(vel_fs_utils_open_file(path, "rb"));
  std::optional<VelFileIdentity> opened;
  if (in) opened = open_file_identity(in.get());
  if (!opened) {
    vel_error_append_utf8_printf("Error loading JPEG file for %s:\n\n%s", id_utf8.c_str(),
                                 path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return nullptr;
  }
  identity = *opened;
  if (identity.size < 0 || identity.size > INT64_C(0xffffffff)) {
    vel_error_set("The file is too large for an image of an object file.");
    vel_error_append_utf8_printf("Error loading JPEG file for %s:\n\n%s", id_utf8.c_str(),
                                 path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return nullptr;
  }
  const IdentityKey key = identity_key(identity);
  auto known = checks.by_identity.find(key);
  if (known == checks.by_identity.end()) {
    std::optional<JpegCheck> ahead =
        checks.verifier != nullptr ? checks.verifier->take(path) : std::nullopt;
    if (!ahead || ahead->identity != identity) ahead = check_jpeg(in.get(), identity);
    known = checks.by_identity.emplace(key, std::move(*ahead)).first;
  }
  const JpegCheck& check = known->second;
  if (!check.valid) {
    vel_error_set(check.error);
    vel_error_append_utf8_printf("Invalid JPEG file for %s:\n\n%s", id_utf8.c_str(), path.c_str());
    vel_message_show_error(stack, vel_error_get());
    return nullptr;
  }
  std::unique_ptr<VelImage> image =
      vel_image_new(in.release(), static_cast<uint32_t>(identity.size), check.width, check.height);
  if (!image) {
    vel_error_append_utf8_printf("Invalid JPEG file for %s:\n\n%s", id_utf8.c_str(), path.c_str());
    vel_message_show_error(stack, vel_error_get());
  }
  return image;
}

// Drops the images whose files changed since they were verified: their bytes
// would go into the object file unchecked.
void drop_changed_jpegs(VelWindowStack* stack, const std::vector<ImportedJpeg>& jpegs,
                        const std::string& id_utf8) {
  for (const ImportedJpeg& jpeg : jpegs) {
    const std::optional<VelFileIdentity> now = open_file_identity(jpeg.image->file.get());
    if (now == jpeg.identity) continue;
    vel_image_destroy(jpeg.image);
    vel_error_set("The file changed while it was read.");
    vel_error_append_utf8_printf("Error loading JPEG file for %s:\n\n%s", id_utf8.c_str(),
                                 jpeg.path.c_str());
    vel_message_show_error(stack, vel_error_get());
  }
}

// The value of a language-row field in the first text field of its row.
void set_row_value(VelObjectFile& file, const std::string& header, const std::string& value_utf8) {
  std::optional<std::pair<std::string, std::string>> split = split_csv_header(header);
  if (!split) return;
  VelTextSheetRow* row = find_row_for_csv_header(*file.basic_data, split->first, split->second);
  if (row == nullptr) return;
  std::optional<std::string> value = vel_convert_utf8_to_latin1(value_utf8);
  if (!value) return;
  const std::string text = vel_strip_surrounding_and_detabify_in_new_for_latin1(*value);
  if (text.empty()) return;
  for (VelTextSheetField* field = row->fields.first(); field != nullptr;
       field = field->next_record()) {
    if (field->type == VEL_TEXT_SHEET_FIELD_TYPE_TEXT) {
      vel_langstr_set_translation(field->text, split->first, text);
      return;
    }
  }
}

void write_new_object_file(VelWindowStack* stack, const VelWorkspace& workspace,
                           const VelObjectFile& file, const std::string& id,
                           const std::string& id_utf8) {
  const std::optional<std::string> path = vel_workspace_create_object_file_path(workspace, id);
  VelFsInfo info;
  if (!path || !vel_fs_utils_get_info(*path, info)) {
    vel_error_append_utf8_printf("Error accessing target location for %s:\n\n%s", id_utf8.c_str(),
                                 path.value_or("").c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  // The file is only ever put where no file is: one checked out or saved
  // since the check stays as it is.
  if (info.exists || !vel_object_file_io_write_without_replacing(file, *path)) {
    VelFsInfo now;
    if (info.exists || (vel_fs_utils_get_info(*path, now) && now.exists)) {
      vel_message_show_error_utf8_printf(stack, "A file for %s already exists.", id_utf8.c_str());
      return;
    }
    vel_error_append_utf8_printf("Error creating object file for %s:\n\n%s", id_utf8.c_str(),
                                 path->c_str());
    vel_message_show_error(stack, vel_error_get());
  }
}

void create_one(VelWindowStack* stack, CsvImport& import, JpegChecks& checks,
                const Columns& columns, const VelCsvRecord& record, const VelTemplate& templ) {
  const std::string id = record_object_id(record, columns.object_id).value_or("");
  const std::string id_utf8 = to_utf8(id);
  const VelWorkspace& workspace = *import.workspace;
  if (!vel_object_id_check_file_name_length(id)) {
    vel_error_append_utf8_printf("No object file was made for %s.", id_utf8.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  std::unique_ptr<VelObjectFile> file = vel_util_create_object_file(id, workspace.settings.get());
  if (!file || !vel_util_apply_template_to_object_file(*file, templ, workspace)) {
    vel_error_append_utf8_printf("Error when applying template file to %s.", id_utf8.c_str());
    vel_message_show_error(stack, vel_error_get());
    return;
  }
  std::vector<ImportedJpeg> jpegs;
  const std::span<const VelCsvField> fields = vel_csv_record_get_fields(record);
  for (int index = 0; index < static_cast<int>(fields.size()); ++index) {
    const std::string_view value =
        vel_csv_record_get_field_text(record, fields[static_cast<size_t>(index)]);
    if (index >= static_cast<int>(columns.headers.size())) break;
    if (index == columns.object_id || index == columns.templ) continue;
    const std::string& header = columns.headers[static_cast<size_t>(index)];
    if (header == kCsvHeaderObjectId || header == kCsvHeaderTemplate) continue;
    if (header == kCsvHeaderJpeg) {
      for (const std::string& name : jpeg_file_names(value).value_or(std::vector<std::string>{})) {
        const std::optional<std::string> path = get_jpeg_file_path(import.csv_path, name);
        if (!path) continue;
        VelFileIdentity identity;
        std::unique_ptr<VelImage> image = import_jpeg(stack, checks, id_utf8, *path, identity);
        if (image)
          jpegs.push_back({vel_object_file_add_image(*file, std::move(image)), identity, *path});
      }
      continue;
    }
    set_row_value(*file, header, std::string(value));
  }
  drop_changed_jpegs(stack, jpegs, id_utf8);
  write_new_object_file(stack, workspace, *file, id, id_utf8);
}

// The JPEG files the records name, each once, in the order of use.
std::vector<std::string> jpeg_paths(const CsvImport& import, const Columns& columns) {
  std::vector<std::string> paths;
  if (columns.jpeg < 0) return paths;
  std::unordered_set<std::string> seen;
  for (const VelCsvRecord* r = vel_csv_table_get_record(*import.table, 1); r != nullptr;
       r = r->next_record()) {
    const std::optional<std::string_view> text = field_text(*r, columns.jpeg);
    if (!text) continue;
    for (const std::string& name : jpeg_file_names(*text).value_or(std::vector<std::string>{})) {
      std::optional<std::string> path = get_jpeg_file_path(import.csv_path, name);
      if (path && seen.insert(*path).second) paths.push_back(std::move(*path));
    }
  }
  return paths;
}

}  // namespace

std::unique_ptr<CsvImport> open_csv_import(const std::string& csv_path,
                                           const VelWorkspace& workspace) {
  auto import = std::make_unique<CsvImport>();
  import->csv_path = csv_path;
  import->workspace = &workspace;
  import->table = vel_csv_parse_file(csv_path);
  if (!import->table) {
    vel_error_append_utf8_printf("Couldn't read the CSV file:\n\n%s", csv_path.c_str());
    return nullptr;
  }
  vel_csv_validate(import->table.get());
  import->templates = vel_template_list_load(workspace);
  if (!import->templates) import->templates = vel_template_list_new();
  return import;
}

std::optional<std::pair<std::string, std::string>> split_csv_header(std::string_view header) {
  const size_t colon = header.find(": ");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view tag = header.substr(0, colon);
  for (unsigned char c : tag)
    if (c >= 0x80) return std::nullopt;
  const unsigned char last = static_cast<unsigned char>(tag.back());
  if (g_ascii_isspace(last)) return std::nullopt;
  return std::make_pair(std::string(tag), std::string(header.substr(colon + 2)));
}

VelTextSheetRow* find_row_for_csv_header(const VelTextSheetSegment& segment, std::string_view tag,
                                         std::string_view row_header) {
  for (const VelTextSheetBlock* block = segment.blocks.first(); block != nullptr;
       block = block->next_record()) {
    for (VelTextSheetRow* row = block->rows.first(); row != nullptr; row = row->next_record()) {
      const char* text = vel_langstr_get_string(row->header, tag, false);
      if (text != nullptr && row_header == text) return row;
    }
  }
  return nullptr;
}

std::optional<std::string> get_jpeg_file_path(const std::string& csv_path, std::string_view name) {
  if (!vel_fs_utils_is_plain_entry_name(name) || name.find('\\') != std::string_view::npos)
    return std::nullopt;
  std::string folder = csv_path;
  vel_fs_utils_strip_entry_name_from_path(folder);
  return vel_fs_utils_create_path_in_folder(folder, std::string(name));
}

CsvImportValidation validate_csv_import(CsvImport& import) {
  CsvImportValidation v;
  const VelCsvTable& table = *import.table;
  if (table.flags != 0) {
    CsvImportHeading invalid{"Invalid CSV data:", {}};
    if (table.flags & VEL_CSV_FLAG_NOT_LATIN1)
      invalid.items.emplace_back("Illegal character(s) (incompatible with Latin-1/ISO-8859-1).");
    if (table.flags & VEL_CSV_FLAG_NO_RECORDS) invalid.items.emplace_back("Empty CSV file.");
    if (table.flags & VEL_CSV_FLAG_BEYOND_HEADER)
      invalid.items.emplace_back("Too many fields in record(s) / Too few headers.");
    v.headings.push_back(std::move(invalid));
    return v;
  }
  const Columns columns = read_columns(table);
  ObjectIds ids;
  validate_table(import, columns, v.headings, ids);
  if (!v.headings.empty()) return v;

  bool template_known = false;
  if (columns.templ < 0) {
    v.show_chooser = true;
    if (import.chosen_template_path) {
      std::unique_ptr<VelTemplate> chosen =
          vel_template_io_read_from_file(*import.chosen_template_path);
      if (!chosen) {
        add_heading(v.headings, "Error loading template file.");
      } else {
        verify_rows_in_template(columns, *chosen, kSelectedTemplateName, v.headings);
        template_known = true;
      }
    }
  } else {
    for (const auto& [name, templ] : import.template_cache) {
      if (templ) verify_rows_in_template(columns, *templ, name, v.headings);
    }
    template_known = true;
  }

  // On a volume that ignores letter case a1 finds the file of A1.
  const ObjectFileFinder finder(*import.workspace);
  std::vector<std::string> existing;
  v.record_count = static_cast<int>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string_view id = ids[i];
    if (!id.empty() && finder.exists(id)) existing.push_back(to_utf8(std::string(id)));
  }
  add_list(v.headings, "Object file(s) already exist in workspace:", std::move(existing), true);

  if (v.headings.empty() && template_known) {
    v.show_button = true;
    v.button_label = "Create " + std::to_string(v.record_count) + " object file" +
                     (v.record_count == 1 ? "" : "s");
  }
  return v;
}

std::vector<CsvErrorTextPiece> csv_import_error_text_pieces(
    const std::vector<CsvImportHeading>& headings) {
  std::vector<CsvErrorTextPiece> pieces;
  auto add = [&pieces](const std::string& text, const char* tag) {
    if (!pieces.empty()) pieces.push_back({"\n\n", kCsvTagTiny});
    pieces.push_back({text, tag});
  };
  for (const CsvImportHeading& h : headings) {
    add(h.heading, kCsvTagBold);
    for (const std::string& item : h.items) add(item, nullptr);
  }
  return pieces;
}

std::string csv_import_error_text(const std::vector<CsvImportHeading>& headings) {
  std::string text;
  for (const CsvErrorTextPiece& piece : csv_import_error_text_pieces(headings)) text += piece.text;
  return text;
}

void create_csv_object_files(VelWindowStack* window_stack, CsvImport& import,
                             const VelProgress& progress) {
  vel_window_stack_set_busy_window_message(window_stack, "Creating object files");
  const Columns columns = read_columns(*import.table);
  std::unique_ptr<VelTemplate> chosen;
  if (columns.templ < 0) {
    chosen = import.chosen_template_path
                 ? vel_template_io_read_from_file(*import.chosen_template_path)
                 : nullptr;
    if (!chosen) {
      if (!import.chosen_template_path) vel_error_set("No template was chosen.");
      vel_error_append_utf8_printf("Error when loading template file:\n%s",
                                   import.chosen_template_path.value_or("").c_str());
      vel_message_show_error(window_stack, vel_error_get());
      return;
    }
  }
  JpegVerifier verifier(jpeg_paths(import, columns));
  JpegChecks checks;
  checks.verifier = &verifier;
  const int total = vel_csv_table_get_record_count(*import.table) - 1;
  int done = 0;
  for (const VelCsvRecord* r = vel_csv_table_get_record(*import.table, 1); r != nullptr;
       r = r->next_record(), ++done) {
    if (!vel_progress_report(progress, static_cast<uint64_t>(done), static_cast<uint64_t>(total)))
      break;
    const std::string id_utf8 = to_utf8(record_object_id(*r, columns.object_id).value_or(""));
    vel_window_stack_set_busy_window_message_utf8_printf(
        window_stack, "Creating object file for %s (%d of %d)", id_utf8.c_str(), done + 1, total);
    const VelTemplate* templ = chosen.get();
    if (columns.templ >= 0) {
      const std::optional<std::string_view> name = field_text(*r, columns.templ);
      templ = name ? find_template(import, std::string(*name)) : nullptr;
    }
    if (templ == nullptr) {
      vel_error_set("Error loading template file.");
      vel_error_append_utf8_printf("Error when applying template file to %s.", id_utf8.c_str());
      vel_message_show_error(window_stack, vel_error_get());
      continue;
    }
    create_one(window_stack, import, checks, columns, *r, *templ);
  }
}
