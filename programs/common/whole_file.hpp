// A file written whole or not at all. A regular file, or one not there yet, is written as a
// temporary file in the same folder and renamed over it once complete, so that a failure (a
// full disk, a limit on the size of files, an ending signal) leaves the file as it was and no
// temporary behind. Anything else (a device, a FIFO, a symbolic link such as /dev/stdout), and
// a file in a folder that takes no new file, is written in place.
//
//     WholeFile file;
//     std::FILE *stream = file.open(path);
//     if (stream == nullptr) ... errno says why ...
//     ... write to stream ...
//     if (const int error = file.finish(); error != 0) ... strerror(error) ...
#ifndef ZQ_PROGRAM_WHOLE_FILE_HPP
#define ZQ_PROGRAM_WHOLE_FILE_HPP

#include <cstdio>
#include <string>

namespace zq::program {

// One at a time in a program: while its temporary exists, the ending signals (and SIGXFSZ,
// for a file beyond `ulimit -f`) remove it before they end the program as they would have.
class WholeFile {
  public:
    WholeFile() = default;
    // Closes a file not finished, and removes its temporary.
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    // The stream to write the file at path through; null with errno set when it cannot be
    // made.
    std::FILE *open(const char *path);

    // Writes out what the stream holds and puts the file in place: 0, or the errno of what
    // failed, the temporary then removed.
    int finish();

  private:
    void discard();

    std::FILE *stream_ = nullptr;
    std::string target_;
    std::string temporary_; // empty when the file is written in place
};

} // namespace zq::program

#endif // ZQ_PROGRAM_WHOLE_FILE_HPP
