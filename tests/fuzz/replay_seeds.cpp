// Runs a fuzz target's LLVMFuzzerTestOneInput once on every file of a seed
// folder, in name order, as libFuzzer would (each input in a buffer of its
// exact size), so that the ordinary test builds replay every kept finding.
// A target that breaks its own checks aborts or traps, which fails the run.
//   <target> SEED-FOLDER

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> SeedFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void Replay(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot open " + file.string());
    const std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    const auto input = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), input.get());
    LLVMFuzzerTestOneInput(input.get(), bytes.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " SEED-FOLDER\n";
        return 2;
    }
    try {
        const auto files = SeedFiles(argv[1]);
        if (files.empty()) {
            std::cerr << argv[1] << ": no seed files\n";
            return 1;
        }
        for (const auto& file : files) {
            std::cout << "replaying " << file.filename().string() << std::endl;
            Replay(file);
        }
        std::cout << files.size() << " seeds replayed\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
