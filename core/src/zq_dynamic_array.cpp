// A growable array of fixed-size elements in one heap block.
#include <zq.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t first_capacity = 3;

// elem_size * capacity, or nothing when the record's 32-bit sizes cannot describe it.
std::optional<uint32_t> storage_bytes(uint32_t elem_size, uint64_t capacity) {
    const uint64_t bytes = uint64_t{elem_size} * capacity;
    if (capacity > UINT32_MAX || bytes > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

// Zero-byte blocks are asked for as one byte, so that a null data only ever means "no storage".
void *allocate(uint32_t bytes) {
    return std::malloc(bytes > 0 ? bytes : 1);
}
void *reallocate(void *block, uint32_t bytes) {
    return std::realloc(block, bytes > 0 ? bytes : 1);
}

int fail_first_storage() {
    std::puts("da_add: cannot allocate memory");
    return -1;
}

int fail_growth() {
    std::puts("error: cannot re-allocate memory, abort");
    return -1;
}

// The byte offset of p inside the array's storage, if it points there.
std::optional<uintptr_t> offset_inside(const zq_da *da, const void *p) {
    if (da->data == nullptr) return std::nullopt;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto base = reinterpret_cast<uintptr_t>(da->data);
    const uint64_t bytes = uint64_t{da->elem_size} * da->capacity;
    if (at < base || at - base >= bytes) return std::nullopt;
    return at - base;
}

// Makes room for one more element, keeping the contents. src is re-pointed when it lies inside
// the block and the block moves, so self-adds copy the element as it was.
int reserve_one(zq_da *da, const uint8_t *&src) {
    if (da->data == nullptr) {
        da->capacity = first_capacity;
        const auto bytes = storage_bytes(da->elem_size, first_capacity);
        if (!bytes) return fail_first_storage();
        da->data = allocate(*bytes);
        return da->data == nullptr ? fail_first_storage() : 0;
    }
    if (da->count < da->capacity) return 0;

    const uint64_t grown = da->capacity == 0 ? first_capacity : uint64_t{da->capacity} * 2;
    const auto bytes = storage_bytes(da->elem_size, grown);
    if (!bytes) return fail_growth();
    const auto src_offset = offset_inside(da, src);
    void *block = reallocate(da->data, *bytes);
    if (block == nullptr) return fail_growth();
    da->data = block;
    da->capacity = static_cast<uint32_t>(grown);
    if (src_offset) src = static_cast<const uint8_t *>(block) + *src_offset;
    return 0;
}

} // namespace

extern "C" {

int zq_da_init(zq_da *da, uint32_t elem_size) {
    da->data = nullptr;
    da->count = 0;
    da->capacity = 0;
    da->elem_size = elem_size;
    return 0;
}

int zq_da_inita(zq_da *da, uint32_t elem_size, uint32_t capacity) {
    zq_da_init(da, elem_size);
    da->capacity = capacity;
    const auto bytes = storage_bytes(elem_size, capacity);
    if (bytes) da->data = allocate(*bytes);
    if (da->data == nullptr) {
        std::fputs("da_inita: cannot allocate memory\n", stderr);
        return -1;
    }
    return 0;
}

int zq_da_add(zq_da *da, const void *src) {
    const auto *from = static_cast<const uint8_t *>(src);
    if (reserve_one(da, from) != 0) return -1;
    // Zero-size elements copy nothing, so their source may be null.
    if (da->elem_size > 0) std::memcpy(zq_da_get(da, da->count), from, da->elem_size);
    ++da->count;
    return 0;
}

int zq_da_adda(zq_da *da, const void *src, uint32_t n) {
    // A source inside the array is followed across growth, which may move the block.
    const auto src_offset = offset_inside(da, src);
    for (uint32_t k = 0; k < n; ++k) {
        const auto *from = src_offset ? static_cast<const uint8_t *>(da->data) + *src_offset
                                      : static_cast<const uint8_t *>(src);
        if (zq_da_add(da, from + uint64_t{k} * da->elem_size) != 0) {
            std::fputs("da_adda: unable to add array of data to dynamic array\n", stderr);
            return -1;
        }
    }
    return 0;
}

int zq_da_remove(zq_da *da) {
    if (da->count == 0) return -1;
    --da->count;
    if (da->count >= da->capacity / 3) return 0;
    da->capacity /= 3;
    // Shrinking never grows the byte size, so the product fits.
    void *block = reallocate(da->data, da->elem_size * da->capacity);
    if (block == nullptr) return -1;
    da->data = block;
    return 0;
}

void zq_da_free(zq_da *da) {
    std::free(da->data);
}

void *zq_da_get(const zq_da *da, uint32_t index) {
    const size_t offset = size_t{da->elem_size} * index;
    return static_cast<uint8_t *>(da->data) + offset;
}

} // extern "C"
