// Handing memory the process has freed back to the system. The service allocates through
// mimalloc, which keeps freed memory in each thread's heap for reuse; after a burst (a large
// answer written, a big rebuild) that memory is better given back.
#pragma once

namespace tavrin::utils {

// Asks mimalloc, when the process runs on it, to give back what the calling thread's heap and
// the heaps of ended threads hold free; nothing on the system allocator. Found at run time, so
// programs and tests without mimalloc call it too.
void return_free_memory();

// Asks mimalloc, when the process runs on it, to hand a freed page back to the system at once
// rather than after its delay. The delayed hand-back happens only when the thread that freed the
// page allocates or frees again, and a thread that goes idle never does: each thread would keep
// its high mark, and the service would grow with each wave of sessions. Costs a few percent in
// allocation-heavy work. A MIMALLOC_DECOMMIT_DELAY set by the person is kept.
void return_free_memory_at_once();

}  // namespace tavrin::utils
