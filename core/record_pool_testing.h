// The record pool's test seam, kept apart from core/record_pool.h, which
// every record's header includes through core/list.h.
#pragma once

#include "core/seam.h"

// Told of every record block given back, before it can serve another record,
// so that a test sees exactly which records were destroyed.
using VelRecordPoolFreeObserver = void (*)(const void* block);
VelRecordPoolFreeObserver vel_record_pool_set_free_observer_for_testing(
    VelRecordPoolFreeObserver observer);
using VelRecordPoolFreeObserverScope = VelSeamScope<vel_record_pool_set_free_observer_for_testing>;
