// The blank-separated tokens of one line of a text model format, up to a '#' that starts a
// comment: what OBJ, MTL and OFF lines are made of.
#ifndef ZQVIEW_LINE_TOKENS_HPP
#define ZQVIEW_LINE_TOKENS_HPP

#include <string_view>

namespace zqview {

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

class LineTokens {
  public:
    explicit LineTokens(std::string_view line)
        : at_(line.data()), end_(line.data() + line.size()) {}

    // The next token, or an empty view at the end of the line or at a comment.
    std::string_view next() {
        while (at_ < end_ && is_blank(*at_)) ++at_;
        const char *start = at_;
        while (at_ < end_ && !is_blank(*at_) && *at_ != '#') ++at_;
        if (at_ < end_ && *at_ == '#') end_ = at_;
        return {start, static_cast<size_t>(at_ - start)};
    }

  private:
    const char *at_;
    const char *end_;
};

} // namespace zqview

#endif
