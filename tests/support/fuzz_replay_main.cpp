// Replays a fuzz target's seed corpus: every file in the folder given on the
// command line goes through LLVMFuzzerTestOneInput once. The sanitizers of
// the build turn any finding into a failure.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

// Defined by the fuzz target that this main is linked with; C linkage makes the two names match.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const auto usage = [argv] {
        std::fprintf(stderr,
                     "usage: %s CORPUS_FOLDER\n"
                     "Runs every file in CORPUS_FOLDER, and in the folders within it, through the fuzz target once.\n",
                     argv[0]);
        // Status 2 marks a wrong call, apart from the 1 returned for a corpus that cannot be
        // replayed.
        return 2;
    };
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        return usage();
    }
    std::error_code ec;
    if (!fs::is_directory(argv[1], ec)) {
        std::fprintf(stderr, "%s: %s is no folder\n", argv[0], argv[1]);
        return usage();
    }
    std::size_t count = 0;
    // An error while walking ends the loop just as reaching the end does, so ec is looked at again
    // afterwards.
    for (auto entry = fs::recursive_directory_iterator(argv[1], ec); !ec && entry != fs::recursive_directory_iterator();
         entry.increment(ec)) {
        // Skips the folder's own entry only; the iterator still goes into it and yields its files.
        if (!entry->is_regular_file(ec)) {
            continue;
        }
        std::ifstream in(entry->path(), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s cannot be read\n", entry->path().c_str());
            return 1;
        }
        // Read whole and unchanged; an empty file becomes an input of size 0.
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++count;
    }
    if (ec) {
        std::fprintf(stderr, "%s cannot be read through: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    // An empty corpus fails, since a run that replayed nothing would otherwise pass as a success.
    if (count == 0) {
        std::fprintf(stderr, "no corpus files in %s\n", argv[1]);
        return 1;
    }
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
