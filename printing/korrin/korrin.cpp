/*
 * Runs XML command files that copy and transform files between labelled sources and destinations,
 * mostly ZIP archives, and keeps one error text for the whole module. A session holds two lists of
 * labelled sources and destinations, and commands name files as "label:entry". Each file usually
 * passes through a temporary file: it is read from a source, then parsed or transformed, then
 * written to a destination. A ZIP-to-ZIP copy instead moves the stored bytes directly. korrin_run
 * reads the first command file and runs its elements in order; nested command files are bounded by
 * depth and by a per-session run count. Each failure sets the error text where it happens, and
 * every caller on the way out prepends its own line, so the final message reads from the outermost
 * step down.
 */
#include "printing/korrin/korrin.h"

#include <climits>

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "printing/korrin/xslt_run.h"

// One node of a session's singly linked list, pairing a label with an untyped source or
// destination pointer. The node does not own the object it points to.
struct korrin_entry {
  std::string label;
  void* object = nullptr;
  korrin_entry* next = nullptr;
};

namespace {

// The one error text of the module, shared by all calls: each set replaces it, and each append
// puts new text in front of it.
std::string g_error;

// Nested command files deeper than this are refused, so that a file that
// runs itself ends.
constexpr int kMaxDepth = 32;

// Formats in two passes: the first measures and the second writes. va_copy is needed because the
// measuring call consumes the list, and the second call must start from the same arguments.
__attribute__((format(printf, 1, 0))) std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error or an empty result both give an empty string.
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte lets vsnprintf write its terminating null into the string's own terminator
  // slot, so the text keeps exactly n characters.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

const std::string& korrin_get_error() {
  return g_error;
}

void korrin_set_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_error = vformat(format, args);
  va_end(args);
}

void korrin_append_to_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The new text goes in front. For example, "There is no source with label \"a\".\n" followed by
  // an append of "Couldn't read file ...\n" gives the outer context first and the cause last.
  g_error = vformat(format, args) + g_error;
  va_end(args);
}

void korrin_clear_error() {
  g_error.clear();
}

void korrin_set_out_of_memory_error() {
  g_error = "Internal error: Out of memory.\n";
}

void korrin_set_zip_error(int zip_error_code, int system_error) {
  // libzip has no message for "no error", so a failure reported with ZIP_ER_OK gets a fixed text.
  if (zip_error_code == ZIP_ER_OK) {
    g_error = "Unspecified ZIP error.\n";
    return;
  }
  // A temporary zip_error_t is filled with both codes only to get libzip's combined message, then
  // released.
  zip_error_t error;
  zip_error_init(&error);
  error.zip_err = zip_error_code;
  error.sys_err = system_error;
  korrin_set_error("ZIP error: %s\n", zip_error_strerror(&error));
  zip_error_fini(&error);
}

namespace {

void set_zip_error(zip_error_t* error) {
  // Moves a libzip error object's two codes into the module's error text.
  korrin_set_zip_error(zip_error_code_zip(error), zip_error_code_system(error));
}

}  // namespace

FILE* korrin_tmpfile() {
  FILE* file = std::tmpfile();
  if (file == nullptr) korrin_set_error("Internal error: Couldn't create temp file.\n");
  return file;
}

bool korrin_fseek(FILE* file, long offset, int whence) {
  if (std::fseek(file, offset, whence) == 0) return true;
  korrin_set_error("Internal error: Seek in file failed.\n");
  return false;
}

long korrin_ftell(FILE* file) {
  long position = std::ftell(file);
  if (position < 0) korrin_set_error("Internal error: Couldn't tell position in file.\n");
  return position;
}

// ---- character conversions ----

namespace {

bool convert(const std::string& in, std::string& out, const char* to, const char* from,
             const char* failure) {
  // iconv_open fails with EINVAL when the system lacks this pair of encodings; any other errno
  // gets the generic message.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (errno == EINVAL) {
      korrin_set_error("Internal error: Conversion to %s from %s not supported by system.\n", to,
                       from);
    } else {
      korrin_set_error("Internal error: Couldn't convert string to %s from %s.\n", to, from);
    }
    return false;
  }
  // Twice the input plus a few bytes is enough room for both uses here. Latin-1 to UTF-8 makes at
  // most two bytes per byte, and UTF-8 to Latin-1 only shrinks. Empty input converts to an empty
  // string.
  std::string result(in.size() * 2 + 4, '\0');
  char* in_ptr = const_cast<char*>(in.data());
  size_t in_left = in.size();
  char* out_ptr = result.data();
  size_t out_left = result.size();
  // All input goes in one call. A character with no Latin-1 form, or a truncated sequence at the
  // end, makes iconv return -1 or leave input unread, and both count as failure.
  size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || in_left != 0) {
    korrin_set_error("%s", failure);
    return false;
  }
  // out_left is the unused tail of the buffer; cutting it off leaves exactly the converted bytes.
  result.resize(result.size() - out_left);
  out = std::move(result);
  return true;
}

}  // namespace

bool korrin_utf8_to_latin1(const std::string& utf8, std::string& latin1) {
  return convert(utf8, latin1, "ISO-8859-1", "UTF-8",
                 "Internal error: Couldn't convert string to Latin-1 from UTF-8.\n");
}

bool korrin_latin1_to_utf8(const std::string& latin1, std::string& utf8) {
  return convert(latin1, utf8, "UTF-8", "ISO-8859-1",
                 "Internal error: Couldn't convert string to UTF-8 from Latin1.\n");
}

bool korrin_utf8_to_xml(const std::string& utf8, std::string& xml) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // ASCII letters and digits are copied as they are. Every other character, including spaces,
  // punctuation and markup characters, becomes a hexadecimal character reference, so the output
  // needs no further escaping in text or attributes.
  while (p < end) {
    unsigned char lead = *p;
    if ((lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') ||
        (lead >= '0' && lead <= '9')) {
      out += static_cast<char>(lead);
      ++p;
      continue;
    }
    unsigned code;
    int extra;
    if (lead < 0x80) {
      code = lead;
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      extra = 3;
    } else {
      korrin_set_error("Internal error: Incorrect UTF-8 encoding.\n");
      return false;
    }
    // The lead byte plus extra continuation bytes must all lie before end. For example, a lone
    // 0xC3 as the last byte leaves end - p == 1 <= 1 and is refused.
    if (end - p <= extra) {
      korrin_set_error("Internal error: Unfinished UTF-8 character.\n");
      return false;
    }
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        korrin_set_error("Internal error: Broken UTF-8 character.\n");
        return false;
      }
      // Each continuation byte adds six bits. For example, "é" is C3 A9: code starts as 0x03, then
      // becomes (0x03 << 6) | 0x29 = 0xE9, which is written as "&#xe9;".
      code = (code << 6) | (p[i] & 0x3F);
    }
    p += extra + 1;
    // XML 1.0 has no reference for the other C0 controls.
    if (code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) {
      korrin_set_error("Internal error: Control character %u not allowed in XML.\n", code);
      return false;
    }
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%x;", code);
    out += reference;
  }
  xml = std::move(out);
  return true;
}

bool korrin_latin1_to_xml(const std::string& latin1, std::string& xml) {
  std::string utf8;
  // Goes through UTF-8 so that the reference encoder sees code points, not Latin-1 bytes.
  return korrin_latin1_to_utf8(latin1, utf8) && korrin_utf8_to_xml(utf8, xml);
}

// ---- sessions ----

namespace {

bool add_entry(korrin_entry** list, void* object, const std::string& label) {
  // The new node becomes the head. A later entry with the same label therefore shadows an earlier
  // one in find_entry.
  try {
    *list = new korrin_entry{label, object, *list};
    return true;
  } catch (const std::bad_alloc&) {
    korrin_set_out_of_memory_error();
    return false;
  }
}

// Returns the object of the most recently added entry with this label, or null. It sets no error
// text, which lets callers probe quietly.
void* find_entry(korrin_entry* list, const std::string& label) {
  for (korrin_entry* e = list; e != nullptr; e = e->next) {
    if (e->label == label) return e->object;
  }
  return nullptr;
}

// Deletes only the nodes, not the objects they point to, and leaves the list head null.
void free_entries(korrin_entry*& list) {
  while (list != nullptr) {
    korrin_entry* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace

void korrin_session_init(korrin_session* session) {
  // The lists must start empty because add_entry links onto whatever the heads hold.
  session->sources = nullptr;
  session->destinations = nullptr;
  session->keep_going = nullptr;
  // The count of command files run so far. It is never reset during the session, so the cap in
  // run_command_file holds across all nested and top-level runs.
  session->command_file_runs = 0;
}

void korrin_session_finish(korrin_session* session) {
  // Sources and destinations are not finished here. Their owners call korrin_source_finish and
  // korrin_destination_finish, and destinations must be finished for their archives to be written.
  free_entries(session->sources);
  free_entries(session->destinations);
}

bool korrin_session_add_source(korrin_session* session, korrin_source* source,
                               const std::string& label) {
  return add_entry(&session->sources, source, label);
}

bool korrin_session_add_destination(korrin_session* session, korrin_destination* destination,
                                    const std::string& label) {
  return add_entry(&session->destinations, destination, label);
}

korrin_source* korrin_session_find_source(korrin_session* session, const std::string& label) {
  auto* source = static_cast<korrin_source*>(find_entry(session->sources, label));
  // Unlike find_entry, this reports the missing label as the error text.
  if (source == nullptr) korrin_set_error("There is no source with label \"%s\".\n", label.c_str());
  return source;
}

korrin_destination* korrin_session_find_destination(korrin_session* session,
                                                    const std::string& label) {
  auto* destination = static_cast<korrin_destination*>(find_entry(session->destinations, label));
  if (destination == nullptr) {
    korrin_set_error("There is no destination with label \"%s\".\n", label.c_str());
  }
  return destination;
}

// ---- ZIP sources and destinations ----

korrin_source* korrin_zip_source_create(const std::string& path) {
  // Opens the archive read-only. Both functions of the source reach it through the untyped data
  // pointer.
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (archive == nullptr) {
    // zip_open reports libzip's own code through the out parameter; errno supplies the system part
    // of the message.
    korrin_set_zip_error(code, errno);
    return nullptr;
  }
  auto* source = new (std::nothrow) korrin_source;
  if (source == nullptr) {
    zip_discard(archive);
    korrin_set_out_of_memory_error();
    return nullptr;
  }
  source->data = archive;
  source->copy_to_file = [](korrin_source* self, FILE* file, const std::string& name) {
    auto* zip = static_cast<zip_t*>(self->data);
    zip_file_t* entry = zip_fopen(zip, name.c_str(), 0);
    if (entry == nullptr) {
      set_zip_error(zip_get_error(zip));
      return false;
    }
    // Large reads: every call goes through libzip's layers of sources.
    constexpr size_t kBufferSize = 64 * 1024;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBufferSize]);
    if (buffer == nullptr) {
      zip_fclose(entry);
      korrin_set_out_of_memory_error();
      return false;
    }
    bool ok = true;
    // Reads until zip_fread returns 0 at the end of the entry; a negative count is a read or
    // inflate error.
    for (;;) {
      zip_int64_t n = zip_fread(entry, buffer.get(), kBufferSize);
      if (n < 0) {
        set_zip_error(zip_file_get_error(entry));
        ok = false;
        break;
      }
      if (n == 0) break;
      if (std::fwrite(buffer.get(), 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) {
        korrin_set_error("Internal error: Couldn't write to temp file.\n");
        ok = false;
        break;
      }
    }
    zip_fclose(entry);
    return ok;
  };
  source->open_zip_entry = [](korrin_source* self, zip_t* destination, const std::string& name,
                              zip_source_t** entry) {
    auto* zip = static_cast<zip_t*>(self->data);
    // Looks up the entry by its exact name, so the copy can go straight from this archive into the
    // destination's.
    zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    if (index < 0) {
      set_zip_error(zip_get_error(zip));
      return false;
    }
    // The whole entry: libzip then copies its compressed bytes as they are.
    *entry = zip_source_zip(destination, zip, static_cast<zip_uint64_t>(index), 0, 0, -1);
    if (*entry == nullptr) {
      set_zip_error(zip_get_error(destination));
      return false;
    }
    return true;
  };
  source->finish = [](korrin_source* self) {
    // Discarding suffices because a read-only archive has no changes to write.
    zip_discard(static_cast<zip_t*>(self->data));
    self->data = nullptr;
    return true;
  };
  return source;
}

bool korrin_source_finish(korrin_source* source) {
  // Finishing a null source succeeds, so cleanup paths can call this without checking. A source
  // without a finish function also counts as finished.
  if (source == nullptr) return true;
  bool ok = !source->finish || source->finish(source);
  // The source is deleted even when finish fails.
  delete source;
  return ok;
}

namespace {

// Plain relative paths of files: nothing that leaves the archive's tree when
// unpacked, names a drive, a folder, or one file in two spellings.
bool is_safe_entry_name(const std::string& name) {
  // Worked cases: "dir/a.xml" passes; "/a", "a//b" and "a/" have an empty segment; "../a" and
  // "a/./b" have a dot segment; "C:a" has a colon in its first segment. "a/b:c" passes, since only
  // the first segment is checked for a colon.
  if (name.find('\\') != std::string::npos) return false;
  size_t start = 0;
  for (bool first = true;; first = false) {
    size_t slash = name.find('/', start);
    const std::string segment =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (first && segment.find(':') != std::string::npos) return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

// zlib's usual level: libzip's own default is its slowest, many times slower
// on large text for a few per cent.
constexpr zip_uint32_t kDeflateLevel = 6;

// Deflate cannot shrink bytes spread almost evenly over all values, as in
// compressed images and archives: such entries are stored, which saves the
// time of compressing them for nothing. Judged by the entropy of the start.
bool looks_incompressible(const unsigned char* bytes, size_t size) {
  // Shannon entropy of the first 64 KiB, in bits per byte, whose maximum is 8. Fewer than 4096
  // bytes are always deflated. Uniformly spread bytes come close to 8 and exceed 7.9, so they are
  // stored; ordinary text lands far lower.
  constexpr size_t kSample = 64 * 1024;
  constexpr double kBitsPerByte = 7.9;
  const size_t n = size < kSample ? size : kSample;
  if (n < 4096) return false;
  size_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) counts[bytes[i]]++;
  double bits = 0;
  for (size_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(n);
    bits -= p * std::log2(p);
  }
  return bits > kBitsPerByte;
}

// Proves that the path can be written: an existing folder, link or special
// file is refused, an existing file is left as it is (the archive replaces it
// only when it is written), and a new file is created and removed again.
bool check_destination_path(const std::string& path) {
  // lstat, not stat, so that a symbolic link at the path is seen and refused instead of its target
  // being checked.
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      korrin_set_error("File \"%s\" is a symbolic link.\n", path.c_str());
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      korrin_set_error("File \"%s\" is a directory.\n", path.c_str());
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      korrin_set_error("File \"%s\" is not a regular file.\n", path.c_str());
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      korrin_set_error("You do not have permission to write to file \"%s\".\n", path.c_str());
      return false;
    }
    return true;
  }
  // Only "does not exist" leads to the creation probe; any other lstat failure is reported as it
  // is.
  if (errno != ENOENT) {
    korrin_set_error("Couldn't stat file \"%s\".\n", path.c_str());
    return false;
  }
  // O_EXCL and O_NOFOLLOW make the probe create a new file only, never open something that
  // appeared at the path after the lstat.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IWUSR);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      korrin_set_error("You do not have permission to create file \"%s\".\n", path.c_str());
    } else {
      korrin_set_error("Couldn't create file \"%s\".\n", path.c_str());
    }
    return false;
  }
  close(fd);
  // The probe file is removed so that a failed run leaves nothing behind. A failure to remove it
  // is still a failure.
  if (unlink(path.c_str()) != 0) {
    if (errno == EACCES || errno == EPERM) {
      korrin_set_error("You do not have permission to write to file \"%s\".\n", path.c_str());
    } else {
      korrin_set_error("Couldn't write to file \"%s\".\n", path.c_str());
    }
    return false;
  }
  return true;
}

}  // namespace

korrin_destination* korrin_zip_destination_create(const std::string& path) {
  // The path is checked first so that the user gets a plain message about the file before libzip's
  // own errors can arise.
  if (!check_destination_path(path)) return nullptr;
  int code = 0;
  // libzip writes a temporary file and renames it over the path when closed.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    korrin_set_zip_error(code, errno);
    return nullptr;
  }
  auto* destination = new (std::nothrow) korrin_destination;
  if (destination == nullptr) {
    zip_discard(archive);
    korrin_set_out_of_memory_error();
    return nullptr;
  }
  destination->data = archive;
  destination->copy_from_file = [](korrin_destination* self, const std::string& name, FILE* file) {
    // Every name written through a destination passes this check. copy_between_zips applies the
    // same check on its own path.
    if (!is_safe_entry_name(name)) {
      korrin_set_error("Entry name \"%s\" is not allowed.\n", name.c_str());
      return false;
    }
    // The temporary file's size is found by seeking to its end; then it is rewound for the read.
    if (!korrin_fseek(file, 0, SEEK_END)) return false;
    long size = korrin_ftell(file);
    if (size < 0 || !korrin_fseek(file, 0, SEEK_SET)) return false;
    // One byte is asked for when the size is 0, so that a null result from malloc always means out
    // of memory.
    void* bytes = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (bytes == nullptr) {
      korrin_set_out_of_memory_error();
      return false;
    }
    if (std::fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
      std::free(bytes);
      korrin_set_error("Internal error: Couldn't read temp file.\n");
      return false;
    }
    auto* zip = static_cast<zip_t*>(self->data);
    // libzip takes no ownership of an empty buffer.
    if (size == 0) {
      std::free(bytes);
      bytes = nullptr;
    }
    zip_source_t* source =
        zip_source_buffer(zip, bytes, static_cast<zip_uint64_t>(size), bytes != nullptr ? 1 : 0);
    if (source == nullptr) {
      std::free(bytes);
      set_zip_error(zip_get_error(zip));
      return false;
    }
    // ZIP_FL_OVERWRITE replaces an entry of the same name written earlier in the session. On
    // failure, the source is still ours and is freed, which also frees the buffer.
    zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      set_zip_error(zip_get_error(zip));
      return false;
    }
    // For an empty file, bytes is null, but looks_incompressible returns before reading because 0
    // is under its minimum sample size.
    const bool store =
        looks_incompressible(static_cast<const unsigned char*>(bytes), static_cast<size_t>(size));
    if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : kDeflateLevel) < 0) {
      set_zip_error(zip_get_error(zip));
      return false;
    }
    return true;
  };
  destination->zip_archive = [](korrin_destination* self) {
    // Lets copy_between_zips reach the archive to add entries from another archive directly.
    return static_cast<zip_t*>(self->data);
  };
  destination->finish = [](korrin_destination* self) {
    auto* zip = static_cast<zip_t*>(self->data);
    // data is cleared before closing, because zip_close frees the archive on success and it must
    // not be used again.
    self->data = nullptr;
    if (zip_close(zip) == 0) return true;
    set_zip_error(zip_get_error(zip));
    // A failed zip_close leaves the archive open; zip_discard frees it without writing, so the
    // path keeps whatever it held before.
    zip_discard(zip);
    return false;
  };
  return destination;
}

bool korrin_destination_finish(korrin_destination* destination) {
  if (destination == nullptr) return true;
  bool ok = !destination->finish || destination->finish(destination);
  delete destination;
  return ok;
}

// ---- running command files ----

namespace {

struct TempFile {
  // file is null when the temporary file could not be created; korrin_tmpfile has then set the
  // error. Every user checks for this before writing.
  FILE* file = korrin_tmpfile();
  ~TempFile() {
    if (file != nullptr) std::fclose(file);
  }
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

bool split_reference(const std::string& reference, std::string& label, std::string& entry) {
  // Splits at the first colon. "src:dir/a.xml" gives label "src" and entry "dir/a.xml"; any later
  // colons stay in the entry.
  size_t colon = reference.find(':');
  if (colon == std::string::npos) {
    korrin_set_error("Missing ':' in file name \"%s\".\n", reference.c_str());
    return false;
  }
  label = reference.substr(0, colon);
  entry = reference.substr(colon + 1);
  return true;
}

bool read_reference(korrin_session* session, const std::string& reference, FILE* file) {
  std::string label;
  std::string entry;
  if (!split_reference(reference, label, entry)) return false;
  korrin_source* source = korrin_session_find_source(session, label);
  if (source == nullptr) return false;
  // The flush makes buffered write errors show here rather than later.
  if (!source->copy_to_file(source, file, entry) || std::fflush(file) != 0) {
    korrin_append_to_error("Couldn't read file \"%s\" from source \"%s\".\n", entry.c_str(),
                           label.c_str());
    return false;
  }
  return true;
}

bool write_reference(korrin_session* session, const std::string& reference, FILE* file) {
  std::string label;
  std::string entry;
  if (!split_reference(reference, label, entry)) return false;
  korrin_destination* destination = korrin_session_find_destination(session, label);
  if (destination == nullptr) return false;
  if (!destination->copy_from_file(destination, entry, file)) {
    korrin_append_to_error("Couldn't write to file \"%s\" in destination \"%s\".\n", entry.c_str(),
                           label.c_str());
    return false;
  }
  return true;
}

// What is parsed is read whole: only up to the cap.
bool read_whole(FILE* file, std::string& bytes) {
  // Flushing first makes the size measured by seeking include all bytes still held in the stream's
  // buffer.
  if (std::fflush(file) != 0 || !korrin_fseek(file, 0, SEEK_END)) return false;
  long size = korrin_ftell(file);
  if (size < 0) return false;
  // Refused before any memory is taken, so an oversized file never costs an allocation of its
  // size.
  if (size > KORRIN_MAX_PARSED_FILE_SIZE) {
    korrin_set_error("File of %ld bytes is larger than the %ld bytes allowed for XML files.\n",
                     size, KORRIN_MAX_PARSED_FILE_SIZE);
    return false;
  }
  if (!korrin_fseek(file, 0, SEEK_SET)) return false;
  try {
    bytes.assign(static_cast<size_t>(size), '\0');
  } catch (const std::bad_alloc&) {
    korrin_set_out_of_memory_error();
    return false;
  }
  // The position is left at the end, and readers that need the start seek there themselves.
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    korrin_set_error("Internal error: Couldn't read temp file.\n");
    return false;
  }
  return true;
}

// No network, no DTD loading, and (through the loader below) no external
// entity; internal entities still expand.
constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOCDATA;

// Refuses every external entity by returning no input; libxml2 then reports the load as failed.
xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// Keeps external entities away while the engine parses.
struct EntityGuard {
  // The loader is process-wide libxml2 state. The previous one is kept, and it is restored when
  // the guard goes out of scope, on every return path.
  xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  EntityGuard() { xmlSetExternalEntityLoader(refuse_external_entity); }
  ~EntityGuard() { xmlSetExternalEntityLoader(saved); }
  EntityGuard(const EntityGuard&) = delete;
  EntityGuard& operator=(const EntityGuard&) = delete;
};

void set_xml_parse_error() {
  const xmlError* error = xmlGetLastError();
  if (error != nullptr && error->message != nullptr) {
    std::string message = error->message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    korrin_set_error("XML parse error: %s\n", message.c_str());
  } else {
    korrin_set_error("Unspecified XML parse error.\n");
  }
}

// libxml2 takes the length as an int.
bool fits_int(const std::string& bytes) {
  // The check keeps the cast to int in parse_file from overflowing.
  if (bytes.size() <= static_cast<size_t>(INT_MAX)) return true;
  korrin_set_error("File of %zu bytes is too large to parse.\n", bytes.size());
  return false;
}

xmlDocPtr parse_file(FILE* file, const char* url) {
  std::string bytes;
  if (!read_whole(file, bytes) || !fits_int(bytes)) return nullptr;
  EntityGuard guard;
  // Reset first so that a stale error from an earlier parse is not reported for this one. NOERROR
  // and NOWARNING stop libxml2 from printing, and the message is taken from xmlGetLastError
  // instead.
  xmlResetLastError();
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), url, nullptr,
                                kParseOptions | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) set_xml_parse_error();
  return doc;
}

bool run_commands(korrin_session* session, xmlDocPtr doc, int depth);

// Parses the file and runs its commands.
bool run_command_file(korrin_session* session, FILE* file, const char* url, int depth) {
  // korrin_run starts at depth 0, so depths 0 through 32 run and the 33rd nested file is refused.
  if (depth > kMaxDepth) {
    korrin_set_error("Internal error: Command files are nested more than %d deep.\n", kMaxDepth);
    return false;
  }
  // Counted before parsing, so a file that fails to parse still uses up one run.
  if (++session->command_file_runs > KORRIN_MAX_COMMAND_FILE_RUNS) {
    korrin_set_error("Internal error: More than %ld command files run in one session.\n",
                     KORRIN_MAX_COMMAND_FILE_RUNS);
    return false;
  }
  xmlDocPtr doc = parse_file(file, url);
  if (doc == nullptr) {
    korrin_append_to_error("Couldn't parse command file.\n");
    return false;
  }
  bool ok = run_commands(session, doc, depth);
  // The document is freed whether or not the commands succeeded.
  xmlFreeDoc(doc);
  return ok;
}

// ---- transforming ----

// Documents and stylesheets a stylesheet asks for come only from the
// session's sources, by file reference ("label:entry"); the helper that runs
// the transform asks for them.
bool load_from_session(korrin_session* session, const std::string& uri, std::string& bytes) {
  // Every failure here returns false. A reference without a colon, or one naming no source, sets
  // no error text of its own.
  std::string reference;
  if (!korrin_utf8_to_latin1(uri, reference)) return false;
  size_t colon = reference.find(':');
  if (colon == std::string::npos) return false;
  if (find_entry(session->sources, reference.substr(0, colon)) == nullptr) return false;
  TempFile temp;
  return temp.file != nullptr && read_reference(session, reference, temp.file) &&
         read_whole(temp.file, bytes) && fits_int(bytes);
}

// The labels a stylesheet's references may name.
std::vector<std::string> source_labels(korrin_session* session) {
  // Collected in list order, newest first.
  std::vector<std::string> labels;
  for (korrin_entry* entry = session->sources; entry != nullptr; entry = entry->next) {
    labels.push_back(entry->label);
  }
  return labels;
}

bool transform(korrin_session* session, FILE* from, const std::string& from_reference,
               FILE* transformer, const std::string& transformer_reference, FILE* into) {
  namespace channel = korrin_xslt_channel;
  // Cleared so that messages from the helper are not mixed with older text.
  korrin_clear_error();
  channel::Job job;
  job.mode = channel::Mode::korrin;
  job.labels = source_labels(session);
  // The results of these conversions are not checked; a failed conversion leaves the URL as it
  // was, empty in a new job.
  korrin_latin1_to_utf8(from_reference, job.document_url);
  korrin_latin1_to_utf8(transformer_reference, job.stylesheet_url);
  if (!read_whole(from, job.document) || !fits_int(job.document)) {
    korrin_append_to_error("Couldn't parse from file.\n");
    return false;
  }
  if (!read_whole(transformer, job.stylesheet) || !fits_int(job.stylesheet)) {
    korrin_append_to_error("Couldn't parse transformer file.\n");
    return false;
  }
  // Documents the stylesheet loads come only through load_from_session. keep_going is passed on so
  // the helper can ask whether to stop.
  korrin_xslt_outcome outcome = korrin_xslt_transform(
      std::move(job),
      [session](const std::string& uri, std::string& bytes, std::string&) {
        return load_from_session(session, uri, bytes);
      },
      session->keep_going);
  // A stop reported by the helper replaces any messages it gathered, and is followed by the
  // failure of the apply step.
  if (outcome.stop != korrin_xslt_stop::none) {
    korrin_set_error("%s\n", outcome.stop_message().c_str());
    korrin_append_to_error("Couldn't apply XSLT stylesheet in transformer file to from file.\n");
    return false;
  }
  if (!outcome.ok) {
    // The helper's messages become the cause, and each stage adds its own context line in front of
    // them.
    if (!outcome.messages.empty()) korrin_set_error("%s", outcome.messages.c_str());
    switch (outcome.stage) {
      case channel::Stage::document:
        korrin_append_to_error("Couldn't parse from file.\n");
        break;
      case channel::Stage::stylesheet:
        korrin_append_to_error("Couldn't parse transformer file.\n");
        break;
      case channel::Stage::compile:
        korrin_append_to_error("Couldn't parse XSLT stylesheet.\n");
        break;
      case channel::Stage::apply:
        korrin_append_to_error(
            "Couldn't apply XSLT stylesheet in transformer file to from file.\n");
        break;
      case channel::Stage::serialise:
        // Serialisation failure replaces the messages instead of adding to them.
        korrin_set_error("Internal error: Couldn't get XSLT result.\n");
        break;
    }
    return false;
  }
  // An empty result is treated as a failure, so nothing empty is written to the destination.
  if (outcome.result.empty()) {
    korrin_set_error("Result of XSLT transformation was empty.\n");
    return false;
  }
  if (std::fwrite(outcome.result.data(), 1, outcome.result.size(), into) != outcome.result.size() ||
      std::fflush(into) != 0) {
    korrin_set_error("Couldn't store result in \"to\" file.\n");
    return false;
  }
  return true;
}

// ---- commands ----

bool attribute(xmlNodePtr node, const char* name, std::string& value) {
  // xmlGetProp returns UTF-8, which is converted to Latin-1. A value with characters outside
  // Latin-1 makes the command fail.
  xmlChar* utf8 = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (utf8 == nullptr) {
    korrin_set_error("Missing \"%s\" argument.\n", name);
    return false;
  }
  bool ok = korrin_utf8_to_latin1(reinterpret_cast<const char*>(utf8), value);
  xmlFree(utf8);
  return ok;
}

bool read_into_temp(korrin_session* session, const std::string& reference, TempFile& temp) {
  // A null file means korrin_tmpfile already set the error.
  if (temp.file == nullptr) return false;
  if (read_reference(session, reference, temp.file)) return true;
  korrin_append_to_error("Couldn't read file \"%s\".\n", reference.c_str());
  return false;
}

bool transform_references(korrin_session* session, const std::string& from,
                          const std::string& transformer, TempFile& result) {
  // The two input temporary files close when this returns, while result stays open for the caller
  // to write out.
  TempFile from_file;
  TempFile transformer_file;
  if (!read_into_temp(session, from, from_file) ||
      !read_into_temp(session, transformer, transformer_file) || result.file == nullptr) {
    return false;
  }
  if (transform(session, from_file.file, from, transformer_file.file, transformer, result.file)) {
    return true;
  }
  korrin_append_to_error("Couldn't transform from file \"%s\" using transformer \"%s\".\n",
                         from.c_str(), transformer.c_str());
  return false;
}

// An entry from a ZIP source into a ZIP destination, copied as it is stored:
// nothing inflated, nothing held. False with no error text when either is of
// another kind (then the entry goes through a temporary file).
bool copy_between_zips(korrin_session* session, const std::string& from, const std::string& to) {
  // The error is cleared so that, on return, an empty error text means "not applicable, use the
  // temporary file" and non-empty means a real failure. run_command relies on this.
  korrin_clear_error();
  std::string from_label;
  std::string from_entry;
  std::string to_label;
  std::string to_entry;
  if (!split_reference(from, from_label, from_entry) || !split_reference(to, to_label, to_entry)) {
    korrin_clear_error();  // the copy through a temporary file says it
    return false;
  }
  // find_entry is used because a missing label here must set no error; the copy through a
  // temporary file then reports it.
  auto* source = static_cast<korrin_source*>(find_entry(session->sources, from_label));
  auto* destination = static_cast<korrin_destination*>(find_entry(session->destinations, to_label));
  // Only a source that opens ZIP entries and a destination that exposes its archive qualify. Any
  // other kind falls back quietly.
  if (source == nullptr || destination == nullptr || !source->open_zip_entry ||
      !destination->zip_archive) {
    return false;
  }
  zip_t* zip = destination->zip_archive(destination);
  zip_source_t* entry = nullptr;
  if (!source->open_zip_entry(source, zip, from_entry, &entry)) {
    korrin_append_to_error("Couldn't read file \"%s\" from source \"%s\".\n", from_entry.c_str(),
                           from_label.c_str());
    korrin_append_to_error("Couldn't read file \"%s\".\n", from.c_str());
    return false;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_int64_t index = -1;
  // The name is checked after the entry is opened, so the opened entry is freed on refusal.
  if (!is_safe_entry_name(to_entry)) {
    zip_source_free(entry);
    korrin_set_error("Entry name \"%s\" is not allowed.\n", to_entry.c_str());
  } else if (zip_source_stat(entry, &stat) < 0 || (stat.valid & ZIP_STAT_COMP_METHOD) == 0) {
    zip_source_free(entry);
    korrin_set_error("Internal error: Couldn't read how file \"%s\" is stored.\n", from.c_str());
  } else if ((index = zip_file_add(zip, to_entry.c_str(), entry, ZIP_FL_OVERWRITE)) < 0) {
    zip_source_free(entry);
    set_zip_error(zip_get_error(zip));
  } else if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), stat.comp_method, 0) <
             0) {
    // The entry's method as it is: libzip would deflate a stored entry.
    set_zip_error(zip_get_error(zip));
  } else {
    return true;
  }
  korrin_append_to_error("Couldn't write to file \"%s\" in destination \"%s\".\n", to_entry.c_str(),
                         to_label.c_str());
  korrin_append_to_error("Couldn't write to file \"%s\".\n", to.c_str());
  return false;
}

bool run_command(korrin_session* session, xmlNodePtr node, int depth) {
  // Dispatches on the element name. Each branch reads its attributes, runs the step, and adds its
  // own context line on failure.
  const char* name = reinterpret_cast<const char*>(node->name);
  std::string from;
  std::string to;
  std::string transformer;
  if (std::strcmp(name, "copy-to-file") == 0) {
    if (!attribute(node, "from", from) || !attribute(node, "to", to)) return false;
    if (copy_between_zips(session, from, to)) return true;
    // A non-empty error means the direct copy failed for a real reason, so no second attempt is
    // made.
    if (!korrin_get_error().empty()) return false;
    TempFile temp;
    if (!read_into_temp(session, from, temp)) return false;
    if (write_reference(session, to, temp.file)) return true;
    korrin_append_to_error("Couldn't write to file \"%s\".\n", to.c_str());
    return false;
  }
  if (std::strcmp(name, "run-commands") == 0) {
    if (!attribute(node, "from", from)) return false;
    TempFile temp;
    if (!read_into_temp(session, from, temp)) return false;
    std::string url;
    // The conversion result is not checked; the URL is only used by the parser for its messages.
    korrin_latin1_to_utf8(from, url);
    if (run_command_file(session, temp.file, url.c_str(), depth + 1)) return true;
    korrin_append_to_error("Couldn't run commands from file \"%s\".\n", from.c_str());
    return false;
  }
  if (std::strcmp(name, "transform-to-file") == 0) {
    if (!attribute(node, "from", from) || !attribute(node, "to", to) ||
        !attribute(node, "transformer", transformer)) {
      return false;
    }
    TempFile result;
    if (!transform_references(session, from, transformer, result)) return false;
    if (write_reference(session, to, result.file)) return true;
    korrin_append_to_error("Couldn't write to file \"%s\".\n", to.c_str());
    return false;
  }
  if (std::strcmp(name, "transform-and-run-commands") == 0) {
    if (!attribute(node, "from", from) || !attribute(node, "transformer", transformer)) {
      return false;
    }
    TempFile result;
    if (!transform_references(session, from, transformer, result)) return false;
    // A generated command file has no file reference of its own, so it is parsed with no URL.
    if (run_command_file(session, result.file, nullptr, depth + 1)) return true;
    korrin_append_to_error(
        "Couldn't run commands from the result of transforming \"%s\" using "
        "\"%s\".\n",
        from.c_str(), transformer.c_str());
    return false;
  }
  // Only the four names above are known.
  korrin_set_error("Unknown command \"%s\".\n", name);
  return false;
}

bool run_commands(korrin_session* session, xmlDocPtr doc, int depth) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    korrin_set_error("Couldn't find XML root element.\n");
    return false;
  }
  // The root element must be exactly "korrin".
  if (xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("korrin")) != 0) {
    korrin_set_error("XML root element name is not \"korrin\".\n");
    return false;
  }
  for (xmlNodePtr node = root->children; node != nullptr; node = node->next) {
    // Text, comments and other non-element nodes between commands are skipped.
    if (node->type != XML_ELEMENT_NODE) continue;
    // keep_going is asked before each command, so an abort takes effect between commands, not
    // inside one.
    if (session->keep_going && !session->keep_going()) {
      korrin_set_error("The operation was aborted.\n");
      return false;
    }
    // The first failing command stops the file; the commands after it do not run.
    if (!run_command(session, node, depth)) {
      korrin_append_to_error("Command \"%s\" failed.\n", reinterpret_cast<const char*>(node->name));
      return false;
    }
  }
  return true;
}

}  // namespace

bool korrin_run(korrin_session* session, const std::string& file_reference) {
  TempFile temp;
  // korrin_tmpfile has set the error when no temporary file could be made.
  if (temp.file == nullptr) return false;
  if (!read_reference(session, file_reference, temp.file)) {
    korrin_append_to_error("Couldn't read command file \"%s\".\n", file_reference.c_str());
    return false;
  }
  std::string url;
  korrin_latin1_to_utf8(file_reference, url);
  // The top-level file runs at depth 0 and counts toward the session's run cap.
  if (run_command_file(session, temp.file, url.c_str(), 0)) return true;
  korrin_append_to_error("Couldn't run commands from file \"%s\".\n", file_reference.c_str());
  return false;
}
