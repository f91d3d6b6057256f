// The codesets an object file includes: the workspace's codesets read into
// the run's list of available ones, compared with the file's own, and the
// "Included remark codesets" dialog that chooses which the file includes and
// in which order. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "core/remark.h"
#include "editor/editor_context.h"

// Appends every codeset file of the workspace's codesets folder that can be
// read, in the byte order of the file names so that every file system gives
// the same list; unreadable files are left out without a word.
void load_available_codesets(EditorContext& context);
// Compares the file's codesets with the available ones: drops available
// duplicates and flags outdated codesets on either side. Nothing of the file
// but the flags changes.
void merge_codesets(EditorContext& context);
void insert_available_codeset(EditorContext& context, std::unique_ptr<VelCodeset> codeset);
void free_available_codesets(EditorContext& context);

// Runs the dialog; 1 after OK (the file and the available list changed, the
// file is modified), 0 after Cancel or closing.
int run_codeset_dialog(EditorContext& context);

// What OK does with the dialog's lists: the file includes `included` in that
// order and the available list becomes `available`; both together hold
// exactly the codesets of the file and of the available list. Marks the file
// modified and merges the translations of the included codesets into the
// active remark list (telling the user, with a window stack).
void apply_codeset_choice(EditorContext& context, const std::vector<VelCodeset*>& included,
                          const std::vector<VelCodeset*>& available);

// Whether the file name ends in the codeset extension, in any ASCII case.
bool is_codeset_file_name(const std::string& name);
