// assimp's own telling of a format by content, for the files the viewer's own checks do not
// tell: the formats of OBJ, STL, PLY and OFF, which the viewer reads itself, left out. Built
// only when assimp is found.
#ifndef ZQVIEW_ASSIMP_FORMATS_HPP
#define ZQVIEW_ASSIMP_FORMATS_HPP

#include <string>
#include <string_view>

namespace zqview {

// The usual extension ("ac", no dot) of the format whose reader in assimp claims a file that
// begins with start; empty when none does. Throws nothing.
std::string assimp_format_of(std::string_view start);

} // namespace zqview

#endif
