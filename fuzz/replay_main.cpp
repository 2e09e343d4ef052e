// Runs a fuzz target without libFuzzer: every file named on the command line, and every file in
// every directory named, once each. Fails when it finds nothing to run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool replay(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv) {
    int replayed = 0;
    bool failed = false;
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        if (std::filesystem::is_directory(argv[i], error)) {
            for (const auto &entry : std::filesystem::directory_iterator(argv[i], error)) {
                if (!entry.is_regular_file()) continue;
                if (replay(entry.path()))
                    ++replayed;
                else
                    failed = true;
            }
        } else if (replay(argv[i])) {
            ++replayed;
        } else {
            failed = true;
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
            failed = true;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return failed || replayed == 0 ? 1 : 0;
}
