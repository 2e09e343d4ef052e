// Makes the library's malloc and realloc fail on demand (the test binary links with
// -Wl,--wrap=malloc,--wrap=realloc).
#pragma once

namespace zq_test {

// While alive, the first `succeed_first` allocations succeed and every later one fails.
class FailAllocations {
  public:
    explicit FailAllocations(int succeed_first = 0);
    ~FailAllocations();
    FailAllocations(const FailAllocations &) = delete;
    FailAllocations &operator=(const FailAllocations &) = delete;
};

// The number of malloc and realloc calls made so far.
long allocation_calls();

} // namespace zq_test
