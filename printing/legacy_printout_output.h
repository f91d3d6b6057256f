// Finished legacy printouts (OpenDocument text files) handed to the external
// office suite, which prints them or converts them into the file the user
// keeps. GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object_file.h"
#include "core/seam.h"
#include "toolkit/window_stack.h"

struct VelLegacyPrintoutOutputKind {
  const char* name;    // shown to the user
  const char* filter;  // the office suite's conversion filter
  int file_type;       // VelFileType
};

extern const VelLegacyPrintoutOutputKind vel_legacy_printout_output_pdf;
extern const VelLegacyPrintoutOutputKind vel_legacy_printout_output_opendocument;
extern const VelLegacyPrintoutOutputKind vel_legacy_printout_output_msword;

// One run of the office suite's work: its private profile folder, removed
// when the session ends, and the words every command starts with.
struct VelLegacyPrintoutOpenofficeSession {
  std::string profile_folder;  // UTF-8
  std::vector<std::string> base_argv;
};

// Where the office suite's executable is expected, present or not: fixed
// when the suite was built.
std::string vel_legacy_printout_openoffice_session_get_expected_exe_path();
// Tests put a stand-in in its place (nullopt: the one fixed when the suite was
// built) and get the previous path back.
std::optional<std::string> vel_legacy_printout_openoffice_session_set_exe_path_for_testing(
    std::optional<std::string> path);
using VelOfficeSuitePathScope =
    VelSeamScope<vel_legacy_printout_openoffice_session_set_exe_path_for_testing>;
// The office suite's executable; null with the error text when it is not
// there. Its existence is what "installed" means, and it is what runs.
std::optional<std::string> vel_legacy_printout_openoffice_session_get_exe_path();
// Null with the error text when the suite is missing or the profile folder
// cannot be made.
std::unique_ptr<VelLegacyPrintoutOpenofficeSession> vel_legacy_printout_openoffice_session_start();
// Removes the profile folder and frees the session; null accepted.
void vel_legacy_printout_openoffice_session_end(VelLegacyPrintoutOpenofficeSession* session);

// Tests that run the real office suite wait for it as long as the machine
// needs: a time-out of their own in seconds (0: none; the test runner's limit
// holds) in place of the users' 20 seconds per view and 20 more (nullopt).
// Returns the previous one.
std::optional<int> vel_legacy_printout_output_set_timeout_for_testing(std::optional<int> seconds);
using VelOfficeSuiteTimeoutScope = VelSeamScope<vel_legacy_printout_output_set_timeout_for_testing>;

// Prints the document on the CUPS printer; true only when the suite ended
// with exit status 0. The wait (20 seconds per view and 20 more) honours the
// busy window's Abort.
bool vel_legacy_printout_output_to_printer(VelWindowStack* window_stack,
                                           VelLegacyPrintoutOpenofficeSession& session,
                                           const std::string& document_path,
                                           const std::string& printer_name,
                                           const std::string& object_id_latin1, int view_count);
// Converts the document into the target file. The target is replaced only by
// a complete, non-empty result; every failure leaves an earlier target as it
// was. False with the error text.
bool vel_legacy_printout_output_to_file(VelWindowStack* window_stack,
                                        VelLegacyPrintoutOpenofficeSession& session,
                                        const std::string& document_path,
                                        const std::string& target_path,
                                        const VelLegacyPrintoutOutputKind& kind,
                                        const std::string& object_id_latin1, int view_count);

// The "Printout" window of a finished legacy printout: send it to a printer,
// or save it as an OpenDocument, PDF or MS Word file. Runs until closed.
void vel_legacy_printout_output_gui_run(VelWindowStack* window_stack,
                                        const std::string& document_path,
                                        const VelObjectFile& object_file, int view_count);
