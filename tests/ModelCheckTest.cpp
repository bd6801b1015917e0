// Seeded random sequences of public operations, applied to the library and to
// an independent model of its documented behaviour; every write, batch,
// deletion, lookup result and exception must agree.
//
// QUILLET_MODEL_SEED and QUILLET_MODEL_SEQUENCES override the defaults, to
// replay a failure or to run longer.
#include "support/ManagerFixture.h"
#include "support/OperationModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

using QuilletTest::Op;
using QuilletTest::SequenceRunner;
using QuilletTest::Step;

namespace {

std::uint64_t Setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

std::vector<Step> RandomSequence(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    // Writes and device switches are the most common, as in real use.
    const std::vector<int> weights = {6, 1, 1, 1, 2, 2, 1, 2, 2, 2, 3, 3, 12, 3, 3, 3, 2, 2};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Step> steps(std::uniform_int_distribution<std::size_t>(1, 80)(random));
    for (Step& step : steps) {
        step.op = static_cast<Op>(pick(random));
        step.a = static_cast<std::uint8_t>(byte(random));
        step.b = static_cast<std::uint8_t>(byte(random));
        step.c = static_cast<std::uint8_t>(byte(random));
    }
    return steps;
}

}  // namespace

static_assert(static_cast<int>(Op::Count) == 18, "one weight per operation");

using ModelCheck = QuilletTest::ManagerFixture;

TEST_F(ModelCheck, RandomSequencesAgreeWithTheModel) {
    const std::uint64_t firstSeed = Setting("QUILLET_MODEL_SEED", 20261222);
    const std::uint64_t sequences = Setting("QUILLET_MODEL_SEQUENCES", 20000);
    std::uint64_t operations = 0;
    std::uint64_t faults = 0;
    for (std::uint64_t seed = firstSeed; seed < firstSeed + sequences; ++seed) {
        const std::vector<Step> steps = RandomSequence(seed);
        SequenceRunner runner;
        std::size_t failedAt = steps.size();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (!runner.Apply(steps[i])) {
                failedAt = i;
                break;
            }
        }
        operations += runner.Steps();
        faults += runner.Faults();
        if (failedAt == steps.size() && runner.Finish()) continue;

        // Every earlier prefix agreed, so this one is the shortest that fails.
        std::string prefix;
        for (std::size_t i = 0; i <= failedAt && i < steps.size(); ++i) {
            prefix += "\n  " + SequenceRunner::Describe(steps[i]);
        }
        FAIL() << "seed " << seed << ": " << runner.Mismatch()
               << "\nshortest failing prefix:" << prefix;
    }
    std::cout << "model check: " << sequences << " sequences, " << operations << " operations, "
              << faults << " injected exceptions, 0 mismatches (seeds " << firstSeed << " to "
              << firstSeed + sequences - 1 << ")\n";
}
