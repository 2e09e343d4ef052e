// The keys read, kept in order for zqnc_read_key, and the last mouse report read.
#include "zqnc_keys.hpp"

#include "zqnc_failure.hpp"
#include "zqnc_output.hpp"

#include <zqnc.h>

#include <array>
#include <cstddef>

namespace zqnc {
namespace {

// Keys read while the backend looked for the terminal's replies, for zqnc_read_key; at most
// kept_keys of them (a program that never reads keys does not make them pile up), in a ring
// that is never re-allocated: reading keys allocates nothing, so it cannot fail.
constexpr size_t kept_keys = 256;
struct KeptKeys {
    std::array<Key, kept_keys> ring{};
    size_t first = 0;
    size_t count = 0;

    void keep(const Key &key) {
        if (count == kept_keys) return;
        ring[(first + count) % kept_keys] = key;
        ++count;
    }
    Key take() {
        const Key key = ring[first];
        first = (first + 1) % kept_keys;
        --count;
        return key;
    }
};
KeptKeys keys;

// What zqnc_last_mouse gives: the report of the ZQNC_KEY_MOUSE just read, or none.
bool mouse_read = false;
zqnc_mouse last_read{};

} // namespace

void keep_key(const Key &key) {
    keys.keep(key);
}

void forget_keys() {
    keys = KeptKeys{};
    mouse_read = false;
    last_read = zqnc_mouse{};
}

} // namespace zqnc

extern "C" int zqnc_key_waiting(void) {
    using namespace zqnc;
    if (!output_started()) return fail(ZQNC_ERROR_NOT_STARTED);
    if (terminal_lost()) return fail(ZQNC_ERROR_TERMINAL_LOST);
    read_input(0);
    return keys.count == 0 ? 0 : 1;
}

extern "C" int zqnc_read_key(void) {
    using namespace zqnc;
    if (!output_started() || terminal_lost()) return ZQNC_KEY_NONE;
    set_up_input();
    if (keys.count == 0) read_until_key(0);
    if (keys.count == 0) return ZQNC_KEY_NONE;
    const Key key = keys.take();
    if (key.code == ZQNC_KEY_MOUSE) {
        mouse_read = true;
        last_read = key.mouse;
    }
    return key.code;
}

extern "C" int zqnc_last_mouse(zqnc_mouse *report) {
    using namespace zqnc;
    if (!output_started()) return fail(ZQNC_ERROR_NOT_STARTED);
    if (report == nullptr || !mouse_read) return fail(ZQNC_ERROR_INVALID_ARGUMENT);
    *report = last_read;
    return 0;
}
