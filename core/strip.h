// Normalising typed or read texts: white space at both ends goes, inner white
// space becomes plain spaces in one of three strengths.
//   detabify:          each white-space character but a line feed becomes a space
//   spacify:           each white-space character becomes a space
//   spacify compactly: each run of white space becomes one space
// The Latin-1 forms ask the running locale which bytes are white space; the
// UTF-8 forms use g_unichar_isspace, and a white-space character of several
// bytes becomes one space byte.
//
// The within-original forms change the NUL-terminated text in place, never
// allocate, and return a pointer into it past the leading white space (null
// gives null). The in-new forms return a new text.
#pragma once

#include <string>
#include <string_view>

char* vel_strip_surrounding_and_detabify_within_original_for_latin1(char* text);
std::string vel_strip_surrounding_and_detabify_in_new_for_latin1(std::string_view text);
char* vel_strip_surrounding_and_detabify_within_original_for_utf8(char* text);
std::string vel_strip_surrounding_and_detabify_in_new_for_utf8(std::string_view text);

char* vel_strip_surrounding_and_spacify_within_original_for_latin1(char* text);
std::string vel_strip_surrounding_and_spacify_in_new_for_latin1(std::string_view text);
char* vel_strip_surrounding_and_spacify_within_original_for_utf8(char* text);
std::string vel_strip_surrounding_and_spacify_in_new_for_utf8(std::string_view text);

char* vel_strip_surrounding_and_spacify_compactly_within_original_for_latin1(char* text);
std::string vel_strip_surrounding_and_spacify_compactly_in_new_for_latin1(std::string_view text);
char* vel_strip_surrounding_and_spacify_compactly_within_original_for_utf8(char* text);
std::string vel_strip_surrounding_and_spacify_compactly_in_new_for_utf8(std::string_view text);

// The Latin-1 form under the name ASCII callers use.
char* vel_strip_surrounding_and_spacify_compactly_within_original_for_ascii(char* text);
