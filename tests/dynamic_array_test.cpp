/*
 * Drives the zq_da dynamic array through growth, shrinking, copying from itself and refused
 * allocations, and checks results, counts, capacities, stored bytes and printed messages.
 * TrackedArray pairs a zq_da with a vector of the elements it should hold: its add, adda and
 * remove change both, and expect_contents then compares them. Tests that call the C functions
 * directly on the public da field have to keep the model in step themselves. The failure tests run
 * one operation inside capture_output with an allocation guard alive, and do their checks after
 * the guard is gone.
 */
#include "alloc_failure.hpp"
#include "output_capture.hpp"

#include <zq.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Compared whole with the captured output, so wording and newline matter. The inita and adda
// messages are expected on standard error, the first storage and growth messages on standard
// output.
const std::string inita_message = "da_inita: cannot allocate memory\n";
const std::string first_storage_message = "da_add: cannot allocate memory\n";
const std::string growth_message = "error: cannot re-allocate memory, abort\n";
const std::string adda_message = "da_adda: unable to add array of data to dynamic array\n";

// A recognisable element: no two seeds give the same bytes. One spare byte gives even a
// zero-size element an address to copy from.
Bytes pattern(uint32_t elem_size, int seed) {
    Bytes bytes(elem_size + 1);
    // Seed 0 gives 1, 8, 15 and so on, seed 1 gives 32, 39, 46. As 31 is odd, seeds less than 256
    // apart differ at each position even after the cut to a byte.
    for (uint32_t i = 0; i < elem_size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + 7 * i + 1);
    return bytes;
}

// A zq_da together with the elements it should hold, checked byte for byte at their offsets.
class TrackedArray {
  public:
    explicit TrackedArray(uint32_t elem_size) { zq_da_init(&da, elem_size); }
    ~TrackedArray() { zq_da_free(&da); }
    // A copy would hold the same data pointer, and both destructors would free it.
    TrackedArray(const TrackedArray &) = delete;
    TrackedArray &operator=(const TrackedArray &) = delete;

    int add(int seed) {
        const Bytes element = pattern(da.elem_size, seed);
        const int result = zq_da_add(&da, element.data());
        // A failed add must leave the elements as they were, so the model grows on success alone
        // and expect_contents shows any difference.
        if (result == 0) model.push_back(element);
        return result;
    }

    // Uses seeds 0 to n - 1. A failed ASSERT_EQ returns from this function, not from the test that
    // called it.
    void add_many(int n) {
        for (int k = 0; k < n; ++k) ASSERT_EQ(add(k), 0);
    }

    // Adds n consecutive elements from one block and records those that made it in.
    int adda(int n, int first_seed = 100) {
        std::vector<Bytes> elements;
        Bytes block;
        for (int k = 0; k < n; ++k) {
            elements.push_back(pattern(da.elem_size, first_seed + k));
            // The spare byte of each pattern is left out, so that the elements lie elem_size bytes
            // apart as in the array.
            block.insert(block.end(), elements.back().begin(),
                         elements.back().begin() + da.elem_size);
        }
        const uint32_t before = da.count;
        const int result = zq_da_adda(&da, block.data(), static_cast<uint32_t>(n));
        // Goes by the count and not by the result, because an adda that fails midway keeps what it
        // had already stored: five elements with room for three return -1, yet three belong in the
        // model.
        for (uint32_t k = 0; k < da.count - before; ++k) model.push_back(elements[k]);
        return result;
    }

    int remove() {
        const uint32_t before = da.count;
        const int result = zq_da_remove(&da);
        // Goes by the count here too: when the shrink after a removal is refused, the result is -1
        // although the element is gone.
        if (da.count < before) model.pop_back();
        return result;
    }

    void expect_contents() const {
        // Has to stop here on a mismatch, as the loop indexes the model up to da.count.
        ASSERT_EQ(da.count, model.size());
        const auto *base = static_cast<const uint8_t *>(da.data);
        for (uint32_t i = 0; i < da.count; ++i) {
            // The offset is computed in size_t so that it cannot wrap at 32 bits. With a zero
            // elem_size, all elements share the base address and the comparison covers no bytes.
            const uint8_t *at = base + size_t{da.elem_size} * i;
            EXPECT_EQ(zq_da_get(&da, i), at) << "element " << i;
            EXPECT_EQ(std::memcmp(at, model[i].data(), da.elem_size), 0) << "element " << i;
        }
    }

    zq_da da{};
    std::vector<Bytes> model;
};

TEST(DynamicArray, GrowsAndShrinksInTheDocumentedSteps) {
    enum class Op { add, remove };
    struct Step {
        Op op;
        int result;
        uint32_t count;
        uint32_t capacity;
    };
    // Storage starts at 3 slots and doubles when full: 3, 6, 12. A removal that leaves fewer
    // elements than a third of the capacity cuts it to that third: 12 becomes 4 at 3 elements, but
    // 4 stays at 1 element and becomes 1 at none. From 1, doubling goes on to 2 and 4.
    const Step steps[] = {
        {Op::remove, -1, 0, 0}, // a fresh array has nothing to remove
        {Op::add, 0, 1, 3},     {Op::add, 0, 2, 3},     {Op::add, 0, 3, 3},
        {Op::add, 0, 4, 6},     {Op::add, 0, 5, 6},     {Op::add, 0, 6, 6},
        {Op::add, 0, 7, 12},    {Op::remove, 0, 6, 12}, {Op::remove, 0, 5, 12},
        {Op::remove, 0, 4, 12}, {Op::remove, 0, 3, 4},  {Op::remove, 0, 2, 4},
        {Op::remove, 0, 1, 4},  {Op::remove, 0, 0, 1},  {Op::remove, -1, 0, 1},
        {Op::add, 0, 1, 1}, // fills the single slot left by shrinking
        {Op::add, 0, 2, 2},     {Op::add, 0, 3, 4},
    };
    TrackedArray array(64);
    int seed = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << seed);
        const int result = step.op == Op::add ? array.add(seed) : array.remove();
        // Removals use up a seed as well, so an element added into a slot used before has new
        // bytes, and leftovers of the old one would be noticed.
        ++seed;
        EXPECT_EQ(result, step.result);
        EXPECT_EQ(array.da.count, step.count);
        EXPECT_EQ(array.da.capacity, step.capacity);
        array.expect_contents();
    }
}

TEST(DynamicArray, InitaGivesRoomForItsCapacity) {
    TrackedArray array(64);
    ASSERT_EQ(zq_da_inita(&array.da, 64, 5), 0);
    ASSERT_NE(array.da.data, nullptr);
    EXPECT_EQ(array.da.count, 0u);
    // Taken after inita, so that its own allocation is not counted among those of the adds.
    const long calls = zq_test::allocation_calls();
    array.add_many(5);
    EXPECT_EQ(zq_test::allocation_calls(), calls) << "the first five adds fit the storage";
    EXPECT_EQ(array.da.capacity, 5u);
    // The sixth element finds the five slots full and doubles them to 10.
    ASSERT_EQ(array.add(5), 0);
    EXPECT_EQ(array.da.capacity, 10u);
    array.expect_contents();
}

TEST(DynamicArray, ZeroByteStorageStillGrowsAndKeepsEveryElement) {
    struct Case {
        uint32_t elem_size;
        uint32_t capacity;
    };
    // Each pair multiplies to 0 bytes, for a different reason: no slots, neither slots nor size,
    // or slots of no size. Doubling alone would leave a capacity of 0 at 0, hence the check after
    // each add that the count fits.
    for (const Case c : {Case{64, 0}, Case{0, 0}, Case{0, 4}}) {
        SCOPED_TRACE(testing::Message()
                     << "elem_size " << c.elem_size << ", capacity " << c.capacity);
        TrackedArray array(c.elem_size);
        ASSERT_EQ(zq_da_inita(&array.da, c.elem_size, c.capacity), 0);
        for (int k = 0; k < 13; ++k) {
            ASSERT_EQ(array.add(k), 0);
            EXPECT_LE(array.da.count, array.da.capacity);
        }
        array.expect_contents();
        if (c.elem_size == 0) {
            // Bypasses the model, which is one element short from here on, so it comes after the
            // last expect_contents.
            EXPECT_EQ(zq_da_add(&array.da, nullptr), 0) << "nothing to copy";
        }
    }
}

TEST(DynamicArray, SelfAddCopiesTheSourceAsItWasAcrossGrowth) {
    struct Case {
        const char *name;
        int initial;     // elements present, each from its own seed
        uint32_t source; // index the source pointer is taken from
        int n;           // 0 means a single zq_da_add
        uint32_t capacity;
    };
    // The third case starts with 2 of 3 slots used: element 1 is copied into slot 2, then the
    // second copy reads slot 2 itself and needs 6 slots. The last goes from 3 elements to 10,
    // through capacities 6 and 12, and its copies from the fourth on read elements that the same
    // call added.
    const Case cases[] = {
        {"add of element 0 to a full array", 3, 0, 0, 6},
        {"adda of the whole full array", 3, 0, 3, 6},
        {"adda that grows on its second element", 2, 1, 2, 6},
        {"adda across two growths", 3, 0, 7, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackedArray array(64);
        array.add_many(c.initial);
        // Points into the array's own storage, which growth may move. The C functions are called
        // directly below because the helpers pass bytes from a block of their own, which growth
        // cannot disturb.
        const void *source = zq_da_get(&array.da, c.source);
        const int result = c.n == 0 ? zq_da_add(&array.da, source)
                                    : zq_da_adda(&array.da, source, static_cast<uint32_t>(c.n));
        EXPECT_EQ(result, 0);
        // Each copy reads the slot as it stands at that moment, earlier copies included.
        for (int k = 0; k < (c.n == 0 ? 1 : c.n); ++k)
            array.model.push_back(array.model[c.source + static_cast<uint32_t>(k)]);
        EXPECT_EQ(array.da.capacity, c.capacity);
        array.expect_contents();
    }
}

TEST(DynamicArray, AddaOfNoElementsChangesNothing) {
    TrackedArray array(64);
    array.add_many(2);
    const void *data = array.da.data;
    // Starts at a value the call must not return, so the 0 expected below has to come from adda.
    int result = -1;
    const auto output = zq_test::capture_output([&] { result = array.adda(0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(array.da.data, data);
    EXPECT_EQ(array.da.capacity, 3u);
    EXPECT_EQ(output.out + output.err, "");
    array.expect_contents();
}

// Each failure: its result, its message on its stream, the state it leaves, and that the array
// still works afterwards.
TEST(DynamicArray, FailuresReportOnTheirStreamAndLeaveTheArrayUsable) {
    // Means that no guard is set up, unlike 0, which makes the first allocation fail.
    constexpr int no_failure = -1;
    // What data must be afterwards: null, the pointer held before the operation, or a block the
    // operation itself got before it failed.
    enum class Storage { none, unchanged, obtained };
    struct Case {
        const char *name;
        void (*prepare)(TrackedArray &) = nullptr; // what is done before, if anything
        int allocations_allowed; // after prepare: this many succeed, then all fail
        int (*operation)(TrackedArray &);
        std::string out = ""; // what is expected on each stream
        std::string err = "";
        uint32_t count;
        Storage storage;
        std::optional<uint32_t> capacity = std::nullopt; // none: not checked
        uint32_t capacity_after_next_add;
    };
    const auto add = [](TrackedArray &a) { return a.add(50); };
    // Messages add up: an adda stopped by a refused growth prints the growth message on one stream
    // and its own on the other. With one allocation allowed, adda of 5 gets 3 slots, fills them
    // and fails at the fourth element. 65536 times 65536 is 2^32 bytes, which would wrap to 0 in
    // 32 bits.
    const Case cases[] = {
        {.name = "inita, storage refused",
         .allocations_allowed = 0,
         .operation = [](TrackedArray &a) { return zq_da_inita(&a.da, 64, 8); },
         .err = inita_message,
         .count = 0,
         .storage = Storage::none,
         .capacity_after_next_add = 3},
        {.name = "inita beyond 32-bit bytes",
         .allocations_allowed = no_failure,
         .operation = [](TrackedArray &a) { return zq_da_inita(&a.da, 65536, 65536); },
         .err = inita_message,
         .count = 0,
         .storage = Storage::none,
         .capacity_after_next_add = 3},
        {.name = "first add, storage refused",
         .allocations_allowed = 0,
         .operation = add,
         .out = first_storage_message,
         .count = 0,
         .storage = Storage::none,
         .capacity = 3,
         .capacity_after_next_add = 3},
        {.name = "growth refused",
         .prepare = [](TrackedArray &a) { a.add_many(3); },
         .allocations_allowed = 0,
         .operation = add,
         .out = growth_message,
         .count = 3,
         .storage = Storage::unchanged,
         .capacity = 3,
         .capacity_after_next_add = 6},
        {.name = "adda, second element's growth refused",
         .prepare = [](TrackedArray &a) { ASSERT_EQ(zq_da_inita(&a.da, 64, 1), 0); },
         .allocations_allowed = 0,
         .operation = [](TrackedArray &a) { return a.adda(2); },
         .out = growth_message,
         .err = adda_message,
         .count = 1,
         .storage = Storage::unchanged,
         .capacity = 1,
         .capacity_after_next_add = 2},
        {.name = "adda, first storage refused",
         .allocations_allowed = 0,
         .operation = [](TrackedArray &a) { return a.adda(2); },
         .out = first_storage_message,
         .err = adda_message,
         .count = 0,
         .storage = Storage::none,
         .capacity = 3,
         .capacity_after_next_add = 3},
        {.name = "adda stops at the first failure",
         .allocations_allowed = 1,
         .operation = [](TrackedArray &a) { return a.adda(5); },
         .out = growth_message,
         .err = adda_message,
         .count = 3,
         .storage = Storage::obtained,
         .capacity = 3,
         .capacity_after_next_add = 6},
        {.name = "remove from an empty array",
         .allocations_allowed = no_failure,
         .operation = [](TrackedArray &a) { return a.remove(); },
         .count = 0,
         .storage = Storage::none,
         .capacity = 0,
         .capacity_after_next_add = 3},
        {.name = "remove, shrink refused",
         .prepare =
             [](TrackedArray &a) {
                 // Four adds bring the capacity to 6, and two removals leave 2 elements, exactly a
                 // third, so nothing shrinks yet. The removal under test leaves 1 and lowers the
                 // capacity to 2 even though the block could not be resized.
                 a.add_many(4);
                 a.remove();
                 a.remove();
             },
         .allocations_allowed = 0,
         .operation = [](TrackedArray &a) { return a.remove(); },
         .count = 1,
         .storage = Storage::unchanged,
         .capacity = 2,
         .capacity_after_next_add = 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrackedArray array(64);
        if (c.prepare != nullptr) c.prepare(array);
        // Read after prepare, which may itself have allocated or moved the storage.
        const void *data_before = array.da.data;
        int result = 0;
        const auto output = zq_test::capture_output([&] {
            // Lives inside the lambda, so it is gone before the checks and before the further add
            // at the end of the loop, which needs working allocations.
            std::optional<zq_test::FailAllocations> guard;
            if (c.allocations_allowed != no_failure) guard.emplace(c.allocations_allowed);
            result = c.operation(array);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output.out, c.out);
        EXPECT_EQ(output.err, c.err);
        EXPECT_EQ(array.da.count, c.count);
        if (c.storage == Storage::obtained) {
            EXPECT_NE(array.da.data, nullptr);
        } else {
            EXPECT_EQ(array.da.data, c.storage == Storage::unchanged ? data_before : nullptr);
        }
        if (c.capacity) {
            EXPECT_EQ(array.da.capacity, *c.capacity);
        }
        array.expect_contents();

        // Shows that the state left behind can be built on, such as a capacity of 3 with no
        // storage yet, where this add still has to obtain the block.
        EXPECT_EQ(array.add(99), 0);
        EXPECT_EQ(array.da.capacity, c.capacity_after_next_add);
        array.expect_contents();
    }
}

// A storage of more than 2^32 - 1 bytes is refused before the allocator is asked; up to that
// size the allocator is asked (and made to fail here, so that nothing big is allocated).
TEST(DynamicArray, RefusesStorageBeyondThirtyTwoBitBytes) {
    enum class Op { inita, first_add, growth };
    struct Case {
        Op op;
        uint32_t elem_size;
        uint32_t capacity; // for inita, the capacity asked; for growth, the full array's
        bool allocator_asked;
    };
    // The pairs sit on both sides of the limit. A first add asks for 3 slots, and 3 times
    // 0x55555555 is exactly 2^32 - 1. Growth from 1 slot asks for 2, so 0x7FFFFFFF bytes each
    // still fit and 0x80000000 do not. In the last case the doubled capacity itself reaches 2^32.
    const Case cases[] = {
        {Op::inita, 65536, 65535, true},       {Op::inita, 65536, 65536, false},
        {Op::inita, 1, UINT32_MAX, true},      {Op::inita, 2, 0x80000000u, false},
        {Op::first_add, 0x55555555u, 0, true}, {Op::first_add, 0x80000000u, 0, false},
        {Op::growth, 0x7FFFFFFFu, 1, true},    {Op::growth, 0x80000000u, 1, false},
        {Op::growth, 1, 0x80000000u, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << static_cast<int>(c.op) << ", elem_size "
                                        << c.elem_size << ", capacity " << c.capacity);
        // A plain zq_da, because TrackedArray would build a pattern of elem_size bytes, up to 2
        // GiB, for an add.
        zq_da da;
        zq_da_init(&da, c.elem_size);
        // A full array as large as described; its small block is never read, only resized.
        void *small_block = std::malloc(1);
        // Count equals capacity, so the next add has to grow.
        if (c.op == Op::growth) da = {small_block, c.capacity, c.capacity, c.elem_size};
        // One byte is enough although elem_size claims far more, since each add here must fail
        // before it copies.
        const uint8_t source[1] = {};
        int result = 0;
        long calls = 0;
        const auto output = zq_test::capture_output([&] {
            const zq_test::FailAllocations guard;
            const long before = zq_test::allocation_calls();
            result = c.op == Op::inita ? zq_da_inita(&da, c.elem_size, c.capacity)
                                       : zq_da_add(&da, source);
            calls = zq_test::allocation_calls() - before;
        });
        EXPECT_EQ(result, -1);
        // Both kinds of refusal give the same result and message, so the number of allocator calls
        // is what tells them apart.
        EXPECT_EQ(calls, c.allocator_asked ? 1 : 0);
        const std::string message = c.op == Op::inita       ? inita_message
                                    : c.op == Op::first_add ? first_storage_message
                                                            : growth_message;
        EXPECT_EQ(output.out + output.err, message);
        // Together with the check of both streams joined, this also proves the other stream empty.
        EXPECT_EQ(c.op == Op::inita ? output.err : output.out, message);
        if (c.op == Op::growth) {
            EXPECT_EQ(da.data, small_block);
            EXPECT_EQ(da.count, c.capacity);
            EXPECT_EQ(da.capacity, c.capacity);
        } else {
            EXPECT_EQ(da.data, nullptr);
        }
        // After a refused growth the old block is still valid and still belongs to the test;
        // zq_da_free is not called on this array.
        std::free(small_block);
    }
}

} // namespace
