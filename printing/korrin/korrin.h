// korrin: a small command-driven document engine. A session holds labelled
// sources, from which files are read, and labelled destinations, to which
// files are written; XML command files, read from a source, copy files, run
// further command files and apply XSLT stylesheets. The legacy printouts are
// built with it from the files of a legacy layout.
//
// The engine keeps its own error text (every message ends in a line feed, the
// outermost context first) and its own character conversions, and uses
// neither GLib nor GTK. Single-threaded: the error text and the libxml2
// settings it touches are process-wide. Its transforms run in the transform
// helper (xslt_run.h), which asks the session for the documents a stylesheet
// reads.
#pragma once

#include <zip.h>

#include <cstdio>
#include <functional>
#include <string>

// A place files are read from. The copy writes the named entry into the open
// file; true when all of it was written. A ZIP source also hands its entries
// to a ZIP destination as they are stored (no inflating, nothing held).
struct korrin_source {
  std::function<bool(korrin_source* source, FILE* file, const std::string& entry_name)>
      copy_to_file;
  // Null for a source that is no ZIP archive; false with the error text.
  std::function<bool(korrin_source* source, zip_t* destination, const std::string& entry_name,
                     zip_source_t** entry)>
      open_zip_entry;
  std::function<bool(korrin_source* source)> finish;
  void* data = nullptr;
};

// A place files are written to. The copy stores the open file, from its
// start, as the named entry; the finish writes what was stored.
struct korrin_destination {
  std::function<bool(korrin_destination* destination, const std::string& entry_name, FILE* file)>
      copy_from_file;
  // Null for a destination that is no ZIP archive; else the archive that
  // entries of ZIP sources are added to as they are stored. Such a source
  // must stay open until the destination is finished.
  std::function<zip_t*(korrin_destination* destination)> zip_archive;
  std::function<bool(korrin_destination* destination)> finish;
  void* data = nullptr;
};

struct korrin_entry;

// Sources and destinations by label; a later entry hides an earlier one of
// the same label. The session does not own the sources and destinations.
struct korrin_session {
  korrin_entry* sources = nullptr;
  korrin_entry* destinations = nullptr;
  // Asked between commands and while a transform runs; false stops the run
  // with "The operation was aborted.". Empty: never stops.
  std::function<bool()> keep_going;
  // Command files run so far: a few small files that each run the next
  // twice would otherwise run for ever within the depth limit.
  long command_file_runs = 0;
};

// The most command files one session runs.
inline constexpr long KORRIN_MAX_COMMAND_FILE_RUNS = 10000;
// The most bytes of one XML file (command file, document, stylesheet) read
// into memory to be parsed.
inline constexpr long KORRIN_MAX_PARSED_FILE_SIZE = 256L * 1024 * 1024;

void korrin_session_init(korrin_session* session);
void korrin_session_finish(korrin_session* session);
bool korrin_session_add_source(korrin_session* session, korrin_source* source,
                               const std::string& label);
bool korrin_session_add_destination(korrin_session* session, korrin_destination* destination,
                                    const std::string& label);
korrin_source* korrin_session_find_source(korrin_session* session, const std::string& label);
korrin_destination* korrin_session_find_destination(korrin_session* session,
                                                    const std::string& label);

// A ZIP archive opened read-only; null with the error text.
korrin_source* korrin_zip_source_create(const std::string& path);
// Finishes and frees the source; true when its finish succeeded.
bool korrin_source_finish(korrin_source* source);
// A new ZIP archive at the path (which must not exist as anything but a
// regular file, and is never followed when it is a link); written by its
// finish, which replaces an existing file only then. Entry names are plain
// relative paths: empty, "." and ".." segments, a leading or trailing '/', a
// '\' and a ':' in the first segment are refused.
korrin_destination* korrin_zip_destination_create(const std::string& path);
// Finishes (writes) and frees the destination; false with the error text
// when the archive could not be written.
bool korrin_destination_finish(korrin_destination* destination);

// Reads the command file of the reference ("label:entry") and runs it.
bool korrin_run(korrin_session* session, const std::string& file_reference);

// The error text, empty when there is none.
const std::string& korrin_get_error();
void korrin_set_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Puts the text in front of the existing one.
void korrin_append_to_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void korrin_clear_error();
void korrin_set_out_of_memory_error();
void korrin_set_zip_error(int zip_error_code, int system_error);

// An anonymous temporary file, or null with the error text.
FILE* korrin_tmpfile();
bool korrin_fseek(FILE* file, long offset, int whence);
// The position, or -1 with the error text.
long korrin_ftell(FILE* file);

// Conversions; false with the error text.
bool korrin_utf8_to_latin1(const std::string& utf8, std::string& latin1);
bool korrin_latin1_to_utf8(const std::string& latin1, std::string& utf8);
// ASCII letters and digits stay; every other character becomes "&#x%x;"
// with its code point. Control characters that XML 1.0 does not allow fail.
bool korrin_utf8_to_xml(const std::string& utf8, std::string& xml);
bool korrin_latin1_to_xml(const std::string& latin1, std::string& xml);
