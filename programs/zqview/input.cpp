/*
 * Buffers bytes from a descriptor or from memory and cuts them into lines or blank-separated
 * tokens. The unread bytes lie between begin_ and end_ in buffer_: fill adds at the back, consume
 * advances the front. Lines and tokens are views into that buffer, so a later fill may move the
 * bytes under them. Once ended_ is set, fill reads no more and just reports what is left.
 */
#include "input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zqview {
namespace {

constexpr size_t chunk = size_t{1} << 20;

} // namespace

Input::Input(int fd, std::optional<uint64_t> size) : fd_(fd), size_(size) {}

// ended_ starts true, so fill never calls read on the descriptor of -1.
Input::Input(std::string_view bytes)
    : fd_(-1), size_(bytes.size()), buffer_(bytes.begin(), bytes.end()), end_(bytes.size()),
      ended_(true) {}

size_t Input::fill(size_t n) {
    while (end_ - begin_ < n && !ended_) {
        if (begin_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // At least n bytes of room, with fewer than n held, leaves read a length above zero; a
        // zero length would return 0 and pass for the end of the input.
        const size_t wanted = std::max(n, chunk);
        if (buffer_.size() < wanted) buffer_.resize(wanted);
        const ssize_t got = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) error_ = errno;
            ended_ = true;
            break;
        }
        end_ += static_cast<size_t>(got);
    }
    return end_ - begin_;
}

bool Input::line(std::string_view &text, size_t limit, bool &too_long) {
    too_long = false;
    size_t looked = 0;
    for (;;) {
        const std::string_view bytes = ready();
        const size_t newline = bytes.find('\n', looked);
        if (newline != std::string_view::npos && newline <= limit) {
            text = bytes.substr(0, newline);
            consume(newline + 1);
            return true;
        }
        if (bytes.size() > limit) {
            too_long = true;
            text = bytes.substr(0, limit);
            return true;
        }
        looked = bytes.size();
        // Getting no more than was already there means the input has ended: a last line without
        // '\n' is still returned, and only an empty rest gives false.
        if (fill(bytes.size() + 1) == bytes.size()) {
            if (bytes.empty()) return false;
            text = bytes;
            consume(bytes.size());
            return true;
        }
    }
}

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

} // namespace

std::string_view TextTokens::next() {
    // Past the blanks.
    for (;;) {
        if (input_.fill(1) == 0) return {};
        const std::string_view bytes = input_.ready();
        size_t at = 0;
        while (at < bytes.size() && is_space(bytes[at])) line_ += bytes[at++] == '\n' ? 1 : 0;
        input_.consume(at);
        if (at < bytes.size()) break;
    }
    size_t length = 0;
    for (;;) {
        const std::string_view bytes = input_.ready();
        while (length < bytes.size() && !is_space(bytes[length]) && bytes[length] != '\0') ++length;
        // A token touching the end of the ready bytes may go on, so one byte more is asked for
        // before it is taken as whole.
        if (length < bytes.size() || input_.fill(length + 1) == length) break;
        if (length > max_token) {
            too_long_ = true;
            return {};
        }
    }
    const std::string_view bytes = input_.ready();
    // The NUL is not consumed, so later calls stop here again; "ab" before a NUL is returned
    // first.
    if (length == 0 && !bytes.empty() && bytes[0] == '\0') {
        nul_ = true;
        return {};
    }
    if (length > max_token) {
        too_long_ = true;
        return {};
    }
    const std::string_view token = bytes.substr(0, length);
    input_.consume(length);
    return token;
}

void TextTokens::skip_line() {
    for (;;) {
        const std::string_view bytes = input_.ready();
        const size_t newline = bytes.find('\n');
        if (newline != std::string_view::npos) {
            input_.consume(newline + 1);
            ++line_;
            return;
        }
        // Dropping each piece before refilling keeps a long line from growing the buffer.
        input_.consume(bytes.size());
        if (input_.fill(1) == 0) return;
    }
}

} // namespace zqview
