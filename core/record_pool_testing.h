// The record pool's test seam, kept apart from core/record_pool.h, which
// every record's header includes through core/list.h.
#pragma once

#include "core/seam.h"

// Under AddressSanitizer records come from plain operator new, so that a
// record used after its deletion is caught (and the leak check sees them).
// GCC says so with __SANITIZE_ADDRESS__, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VEL_RECORD_POOL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_RECORD_POOL_UNDER_ASAN 1
#endif
#endif

// Told of every record block given back, before it can serve another record,
// so that a test sees exactly which records were destroyed.
using VelRecordPoolFreeObserver = void (*)(const void* block);
VelRecordPoolFreeObserver vel_record_pool_set_free_observer_for_testing(
    VelRecordPoolFreeObserver observer);
using VelRecordPoolFreeObserverScope = VelSeamScope<vel_record_pool_set_free_observer_for_testing>;
