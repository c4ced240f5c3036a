// The drop-file fuzz target's checks over its seeds and over mutations of them, so the normal
// test run covers what the fuzzer looks for.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dropfiles_fixtures.h"
#include "fuzz/dropfiles_input.h"
#include "platform/machine.h"

namespace {

std::vector<std::vector<std::uint8_t>> seeds() {
    std::vector<std::vector<std::uint8_t>> out;
    std::filesystem::path folder =
        std::filesystem::path(STATSDOOR_SOURCE_DIR) / "fuzz/seeds/dropfiles";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

TEST(DropFileFuzzTarget, SeedsAndMutationsKeepTheirShape) {
    TestMachine& machine = startTestMachine();
    machineSetThrowOnEnd(true);
    std::vector<std::vector<std::uint8_t>> inputs = seeds();
    ASSERT_GE(inputs.size(), fuzzedReaders.size());
    // Fixed mutations: each seed under every reader, with bytes flipped, cut and grown.
    std::uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
    std::size_t seedCount = inputs.size();
    for (std::size_t s = 0; s < seedCount; ++s) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::uint8_t> input = inputs[s];
            input[0] = static_cast<std::uint8_t>(next());
            for (int flips = 0; flips < 6; ++flips)
                input[3 + next() % (input.size() - 3)] = static_cast<std::uint8_t>(next());
            if (round % 4 == 1) input.resize(3 + next() % (input.size() - 3));
            if (round % 4 == 2)
                input.insert(input.end(), next() % 300, static_cast<std::uint8_t>(next()));
            inputs.push_back(input);
        }
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const char* fault = fuzzDropFileInput(machine.folder, inputs[i].data(), inputs[i].size());
        EXPECT_EQ(fault, nullptr) << "input " << i << ": " << (fault ? fault : "");
    }
}

} // namespace
