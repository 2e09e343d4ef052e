// Every display mode of the terminal backend, for tests that go through them all.
#pragma once

#include <zqnc.h>

#include <vector>

inline std::vector<zqnc_mode> every_display_mode() {
    std::vector<zqnc_mode> modes;
    for (int mode = 0; mode < ZQNC_MODE_COUNT; ++mode)
        modes.push_back(static_cast<zqnc_mode>(mode));
    return modes;
}
