// A process-wide table that attaches values to objects without touching the
// objects' own records (a list row kept with the record it shows, for one).
// GUI thread only.
#pragma once

#include <cstdint>

// Appends an entry; an existing one of the same object and key stays first.
void vel_sticky_add(const void* object, uint32_t key, void* value);
// The value of the first entry of that object and key, or null.
void* vel_sticky_get(const void* object, uint32_t key);
// Remove the first entry of that object with that value, or with that key.
bool vel_sticky_remove(const void* object, void* value);
bool vel_sticky_remove_for_key(const void* object, uint32_t key);
