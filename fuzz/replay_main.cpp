// The plain driver: feeds every file named on the command line, and every
// regular file inside every folder named there (in name order), to the
// harness once. Lets the ordinary sanitizer build replay the seed corpora and
// the saved regression inputs without libFuzzer. A folder that does not exist
// is skipped; a file that cannot be read fails the run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool RunFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size, so a read past the end is caught.
    std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                std::printf("replay: %s\n", file.c_str());
                std::fflush(stdout);
                if (!RunFile(file)) return 1;
                ++count;
            }
        } else if (std::filesystem::exists(arg, ec)) {
            if (!RunFile(arg)) return 1;
            ++count;
        }
    }
    std::printf("replay: %zu inputs\n", count);
    return 0;
}
