// Handing memory the process has freed back to the system. The service allocates through
// mimalloc, which keeps freed memory in each thread's heap for reuse; after a burst (a large
// answer written, a big rebuild) that memory is better given back.
#pragma once

namespace tavrin::utils {

// Asks mimalloc, when the process runs on it, to give back what the calling thread's heap and
// the heaps of ended threads hold free; nothing on the system allocator. Found at run time, so
// programs and tests without mimalloc call it too.
void return_free_memory();

}  // namespace tavrin::utils
