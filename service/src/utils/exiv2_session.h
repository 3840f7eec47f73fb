// Shared set-up of the exiv2 library and a per-thread count of the problems it reports while
// reading, so callers can use the data read in spite of them and say how many there were.
#pragma once

namespace tavrin::utils {

// Prepares exiv2 once per process (XMP parser, HEIC/HEIF support, a silent message handler).
// Call before any exiv2 use; cheap after the first call and safe from any thread.
void ensure_exiv2_ready();

// Counts the warnings and errors exiv2 reports on this thread while the object lives.
// Not copyable; nest freely (each counts from its own start).
class Exiv2ProblemCount {
 public:
  Exiv2ProblemCount();
  Exiv2ProblemCount(const Exiv2ProblemCount&) = delete;
  Exiv2ProblemCount& operator=(const Exiv2ProblemCount&) = delete;
  // Problems reported on this thread since construction.
  unsigned long count() const;

 private:
  unsigned long start_;
};

}  // namespace tavrin::utils
