// The lanes the mesh call's steps take, four and the widest the processor has, for the tests of
// everything drawn through them.
#pragma once

#include "zq_mesh_steps.hpp"

namespace zq_test {

// check(four_lanes) in the widest lanes, then in four; the widest again afterwards, whatever
// check does.
template <class Check>
void in_each_lane_width(Check check) {
    struct WidestLanesAfter {
        WidestLanesAfter() = default;
        WidestLanesAfter(const WidestLanesAfter &) = delete;
        WidestLanesAfter &operator=(const WidestLanesAfter &) = delete;
        ~WidestLanesAfter() { zq::mesh_with_four_lanes(false); }
    } widest_again;
    for (const bool four_lanes : {false, true}) {
        zq::mesh_with_four_lanes(four_lanes);
        check(four_lanes);
    }
}

} // namespace zq_test
