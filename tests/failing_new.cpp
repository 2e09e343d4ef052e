// The C++ allocations of a test binary linked with -Wl,--wrap=malloc (alloc_failure.cpp): new
// takes its memory from malloc, so that FailAllocations makes it throw std::bad_alloc as it
// does when memory runs out.
#include <cstdlib>
#include <new>

void *operator new(std::size_t size) {
    void *block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void *operator new[](std::size_t size) {
    return ::operator new(size);
}

// The forms that return null instead of throwing (std::stable_sort's buffer, for one) take the
// same memory, so that every delete frees what a new of this file took.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size > 0 ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size > 0 ? size : 1);
}

void operator delete(void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept {
    std::free(block);
}

void operator delete(void *block) noexcept {
    std::free(block);
}

void operator delete[](void *block) noexcept {
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept {
    std::free(block);
}
