// BoundedSet<T>: see orx/memory/bounded_map.h, which defines both containers.
#ifndef ORX_MEMORY_BOUNDED_SET_H
#define ORX_MEMORY_BOUNDED_SET_H

#include "orx/memory/bounded_map.h"

#endif  // ORX_MEMORY_BOUNDED_SET_H
