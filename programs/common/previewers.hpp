// What a file manager or a picker tells the previewer it runs, through the environment: that
// one is asking (lf's LF_LEVEL, ranger's RANGER_LEVEL, yazi's YAZI_LEVEL, fzf's
// FZF_PREVIEW_COLUMNS and FZF_PREVIEW_LINES), and the size of its preview (fzf's).
#ifndef ZQ_PROGRAM_PREVIEWERS_HPP
#define ZQ_PROGRAM_PREVIEWERS_HPP

#include "options.hpp"

#include <optional>

namespace zq::program {

// Whether a file manager or a picker runs the program: one of their variables is set.
bool previewer_asking();

// FZF_PREVIEW_COLUMNS x FZF_PREVIEW_LINES, when both are set to whole numbers from 1 to
// longest_side each, and at most largest_area in all; nothing otherwise.
std::optional<Dimensions> previewer_size(int32_t longest_side, int64_t largest_area);

} // namespace zq::program

#endif // ZQ_PROGRAM_PREVIEWERS_HPP
