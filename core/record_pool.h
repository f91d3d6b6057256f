// Where model records live. A large object file holds hundreds of thousands
// of small records (a mark appearance, its figure and the figure's points per
// mark and report), and opening it is bound by the memory they take and by the
// page faults of touching it. The pool hands out blocks of a few fixed sizes,
// carved one after another from large chunks with no header per block; the
// large chunks ask the kernel for huge pages, so that filling a model costs a
// page fault per 2 MiB rather than per 4 KiB. A freed block goes back to its
// size for the next record; chunks are kept for the life of the process.
// Thread-safe. Sanitizer builds take every block from plain operator new, so
// that a record used after its deletion is still caught.
#pragma once

#include <cstddef>

// At least `size` bytes aligned for any record; throws std::bad_alloc when
// memory runs out, as operator new does.
void* vel_record_pool_allocate(std::size_t size);
// Returns a block with the size it was asked for; null is accepted.
void vel_record_pool_free(void* block, std::size_t size) noexcept;
