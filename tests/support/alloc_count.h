// Counting heap allocations, to prove that an audio path allocates nothing. A test binary that
// calls these gets operator new replaced by a counting one (not under AddressSanitizer, which
// keeps its own allocator: there nothing is counted).
#pragma once

namespace headless {

/// Whether allocations are counted in this build.
bool can_count_allocations();
/// Every operator new of this process so far (0 when not counted).
long allocations();

}  // namespace headless
