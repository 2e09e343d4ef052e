// Bytes of a model file as they are read: a buffer that the loaders look into and move along,
// refilled from the file a chunk at a time, so that no loader holds more of the file than the
// piece it is parsing.
#ifndef ZQVIEW_INPUT_HPP
#define ZQVIEW_INPUT_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqview {

class Input {
  public:
    // Reads from fd (which it does not close), or, with fd < 0, from bytes alone (tests,
    // fuzzers). size is the file's length when it is known (a regular file).
    Input(int fd, std::optional<uint64_t> size);
    explicit Input(std::string_view bytes);

    // Makes at least n bytes ready to look at, fewer only at the end of the input or after a
    // read error. Returns the bytes ready.
    size_t fill(size_t n);

    // The bytes ready, from the current place on.
    std::string_view ready() const { return {buffer_.data() + begin_, end_ - begin_}; }

    // Moves n bytes on (n at most ready().size()).
    void consume(size_t n) {
        begin_ += n;
        offset_ += n;
    }

    // The next line, without its '\n' (a '\r' before it is kept), and moves past it. False at
    // the end of the input. A line longer than limit bytes is cut there: too_long is set.
    bool line(std::string_view &text, size_t limit, bool &too_long);

    // Bytes moved past since the start of the input.
    uint64_t offset() const { return offset_; }
    // The file's length when known.
    std::optional<uint64_t> size() const { return size_; }
    // errno of a read that failed, or 0.
    int error() const { return error_; }

  private:
    int fd_;
    std::optional<uint64_t> size_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    uint64_t offset_ = 0;
    bool ended_ = false;
    int error_ = 0;
};

// The blank-separated tokens of text read from an Input, and the line each is on.
class TextTokens {
  public:
    // The longest token read whole.
    static constexpr size_t max_token = size_t{1} << 20;

    TextTokens(Input &input, uint64_t line) : input_(input), line_(line) {}

    // The next token, valid until the next call, or empty at the end of the text, at a NUL
    // byte (nul() then tells) or past a token longer than max_token (too_long()).
    std::string_view next();

    // Moves past the rest of the current line.
    void skip_line();

    // The line of the token last read, or where the text stopped.
    uint64_t line() const { return line_; }
    bool nul() const { return nul_; }
    bool too_long() const { return too_long_; }

  private:
    Input &input_;
    uint64_t line_;
    bool nul_ = false;
    bool too_long_ = false;
};

} // namespace zqview

#endif
