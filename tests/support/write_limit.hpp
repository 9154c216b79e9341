#pragma once
// A writer that fails in the middle, as on a full disk: while a WriteLimit lives, no file of
// this process may grow past `bytes`; the write that would pass the limit fails with EFBIG
// (the signal the kernel sends with it is ignored). Any writer can be made to fail this way,
// the database's own file writes included, without a hook in the code under test. One at a
// time per process; the limit before it comes back when it goes away.
#include <sys/resource.h>
#include <sys/types.h>

namespace vt::test {

class WriteLimit {
 public:
  explicit WriteLimit(off_t bytes);
  ~WriteLimit();
  WriteLimit(const WriteLimit&) = delete;
  WriteLimit& operator=(const WriteLimit&) = delete;

 private:
  rlimit before_{};
  void (*signal_before_)(int) = nullptr;
};

}  // namespace vt::test
