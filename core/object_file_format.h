// Constants of the object-file format that the writer and the readers share.
#pragma once

#include <cstddef>
#include <cstdint>

// The 19 characters of the magic and its NUL: the first 20 bytes of every object file.
inline constexpr char kVelObjectFileMagic[] = "This is an ELQ file";
inline constexpr size_t kVelObjectFileMagicSize = sizeof(kVelObjectFileMagic);
static_assert(kVelObjectFileMagicSize == 20);

// The one version that is written, and the oldest that is still read.
inline constexpr uint32_t kVelObjectFileVersion = 22;
inline constexpr uint32_t kVelObjectFileOldestVersion = 9;

// Longest NUL-terminated text (in bytes, the NUL not counted) that readers accept.
inline constexpr size_t kVelObjectFileMaxZtextLength = 99989;
