// The main of a fuzz target built without libFuzzer (g++, the test builds):
// replays what it is given once through LLVMFuzzerTestOneInput, first the
// empty input, then each file of the folders (or the files) named on the
// command line, folders in file name order. A target's checks abort on what
// they refuse, and the sanitizers stop on a fault, so such a run ends the
// replay. Each input is given in a buffer of exactly its length, so that a
// read past its end is caught as under libFuzzer.
//   fuzz_<target> FOLDER-OR-FILE...
// Fails when an argument is missing or names no file at all, and when the
// target returns what libFuzzer does not accept (other than 0 and -1).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

namespace {

// Runs one input; false when the target's answer is not one libFuzzer takes.
bool replay(const std::vector<char>& input, const std::string& name)
{
    const auto buffer = std::make_unique<std::uint8_t[]>(input.size());
    std::copy(input.begin(), input.end(), buffer.get());
    const int answer = LLVMFuzzerTestOneInput(buffer.get(), input.size());
    if (answer == 0 || answer == -1) return true;
    std::fprintf(stderr, "%s: the target returned %d\n", name.c_str(), answer);
    return false;
}

std::vector<fs::path> filesOf(const fs::path& argument, std::error_code& error)
{
    if (!fs::is_directory(argument, error)) return {argument};
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(argument, error), end; !error && entry != end; entry.increment(error))
        if (entry->is_regular_file()) files.push_back(entry->path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    if (!replay({}, "the empty input")) return 1;
    std::size_t replayed = 1;
    for (int at = 1; at < argc; ++at) {
        std::error_code error;
        const auto files = filesOf(argv[at], error);
        if (error || files.empty()) {
            std::fprintf(stderr, "%s: no file to replay\n", argv[at]);
            return 1;
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
                return 1;
            }
            const std::vector<char> input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!replay(input, file.string())) return 1;
            ++replayed;
        }
    }
    std::printf("%zu inputs replayed\n", replayed);
    return 0;
}
