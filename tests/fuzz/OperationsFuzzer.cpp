// Fuzz target: the input's bytes, four at a time, become public operations
// that run on the library and on the reference model side by side; any
// disagreement, crash, leak or undefined behaviour is a finding.
#include "../support/OperationModel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMaxSteps = 256;
    QuilletTest::SequenceRunner runner;
    for (std::size_t at = 0; at + 4 <= size && at / 4 < kMaxSteps; at += 4) {
        QuilletTest::Step step;
        step.op = static_cast<QuilletTest::Op>(data[at] % static_cast<int>(QuilletTest::Op::Count));
        step.a = data[at + 1];
        step.b = data[at + 2];
        step.c = data[at + 3];
        if (!runner.Apply(step)) {
            std::fprintf(stderr, "mismatch at step %zu: %s\n", at / 4, runner.Mismatch().c_str());
            std::abort();
        }
    }
    if (!runner.Finish()) {
        std::fprintf(stderr, "mismatch at clean-up: %s\n", runner.Mismatch().c_str());
        std::abort();
    }
    return 0;
}
