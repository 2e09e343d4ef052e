// Text quoted for a terminal. It needs nothing but the standard library, so that the model
// loaders and their fuzzers, built without the terminal, quote what they echo the same way.
#ifndef ZQ_PROGRAM_QUOTING_HPP
#define ZQ_PROGRAM_QUOTING_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace zq::program {

// Text in double quotes, safe to print on a terminal: control characters, bytes that are not
// UTF-8, quotes and backslashes are escaped (\e, \n, \x9b, \", ...), and text longer than
// limit bytes is cut to about that, with "..." after the closing quote.
std::string quoted(std::string_view text, std::size_t limit = 64);

} // namespace zq::program

#endif // ZQ_PROGRAM_QUOTING_HPP
