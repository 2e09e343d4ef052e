#include "assimp_files.hpp"

#include "mesh.hpp"

#include <assimp/IOStream.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zqview {
namespace {

const char *kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

uint32_t little_endian_u32(const char *bytes) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// A descriptor of the regular file at path, or -1 with what (its kind) set when it is another
// kind, or nothing when it cannot be opened. Opened without blocking, so that a FIFO is told
// without waiting for a writer.
int open_regular(const char *path, const char *&what) {
    what = nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        what = fstat(fd, &status) == 0 ? kind_of(status.st_mode) : "not a regular file";
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A regular file opened for reading, as assimp reads it.
class FileStream : public Assimp::IOStream {
  public:
    FileStream(FILE *file, uint64_t size) : file_(file), size_(size) {}
    ~FileStream() override { std::fclose(file_); }
    FileStream(const FileStream &) = delete;
    FileStream &operator=(const FileStream &) = delete;

    size_t Read(void *into, size_t size, size_t count) override {
        return std::fread(into, size, count, file_);
    }
    size_t Write(const void * /*from*/, size_t /*size*/, size_t /*count*/) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const int whence = origin == aiOrigin_SET   ? SEEK_SET
                           : origin == aiOrigin_CUR ? SEEK_CUR
                                                    : SEEK_END;
        return fseeko(file_, static_cast<off_t>(offset), whence) == 0 ? aiReturn_SUCCESS
                                                                      : aiReturn_FAILURE;
    }
    size_t Tell() const override { return static_cast<size_t>(ftello(file_)); }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

  private:
    FILE *file_;
    uint64_t size_;
};

} // namespace

std::string folder_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (path == "-" || slash == std::string_view::npos) return "";
    return std::string(path.substr(0, slash + 1));
}

void RegularFilesOnly::warn(const char *path, const char *what) {
    std::string_view written = path;
    if (!folder_.empty() && written.starts_with(folder_)) written.remove_prefix(folder_.size());
    const std::string name = shown_name(std::string(written).c_str());
    if (!warned_.insert(name).second) return;
    warnings_.push_back(name + " is " + std::string(what) + ", not read");
}

bool RegularFilesOnly::Exists(const char *path) const {
    struct stat status {};
    return stat(path, &status) == 0;
}

Assimp::IOStream *RegularFilesOnly::Open(const char *path, const char *mode) {
    // Only reading: the viewer writes nothing.
    if (mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr)
        return nullptr;
    const char *what = nullptr;
    const int fd = open_regular(path, what);
    if (fd < 0) {
        if (what != nullptr) warn(path, what);
        return nullptr;
    }
    struct stat status {};
    FILE *file = fstat(fd, &status) == 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    return new FileStream(file, static_cast<uint64_t>(status.st_size));
}

std::optional<std::string> RegularFilesOnly::read_whole(std::string_view path, size_t most) {
    const std::string full =
        path.starts_with('/') ? std::string(path) : folder_ + std::string(path);
    const char *what = nullptr;
    const int fd = open_regular(full.c_str(), what);
    if (fd < 0) {
        if (what != nullptr) warn(full.c_str(), what);
        return std::nullopt;
    }
    std::string bytes;
    char chunk[65536];
    bool whole = false;
    while (bytes.size() <= most) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        whole = got == 0;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (!whole || bytes.size() > most) return std::nullopt;
    return bytes;
}

bool glb_chunks_fit(uint64_t size, const ReadAt &read_at, std::string &reason) {
    char header[12];
    if (size < sizeof header || !read_at(0, header, sizeof header) ||
        std::memcmp(header, "glTF", 4) != 0)
        return true;
    const uint32_t version = little_endian_u32(header + 4);
    const uint32_t declared = little_endian_u32(header + 8);
    if (declared != size) {
        reason = "a binary glTF whose header says " + std::to_string(declared) +
                 " bytes, in a file of " + std::to_string(size);
        return false;
    }
    // Version 1: one content block, its length after the header's; version 2: chunks.
    if (version == 1) {
        char length[4];
        if (size < 20 || !read_at(12, length, sizeof length) ||
            20 + uint64_t{little_endian_u32(length)} > size) {
            reason = "a binary glTF whose content runs past the end of the file";
            return false;
        }
        return true;
    }
    if (version != 2) return true;
    for (uint64_t at = sizeof header; at < size;) {
        char chunk[8];
        if (size - at < sizeof chunk || !read_at(at, chunk, sizeof chunk)) {
            reason = "a binary glTF cut short in a chunk's header at byte " + std::to_string(at);
            return false;
        }
        const uint64_t length = little_endian_u32(chunk);
        if (length > size - at - sizeof chunk) {
            reason = "a binary glTF chunk at byte " + std::to_string(at) + " declares " +
                     std::to_string(length) + " bytes, past the end of the file";
            return false;
        }
        at += sizeof chunk + length;
    }
    return true;
}

} // namespace zqview
