// The workloads' shared parts: the call site and texts, the scratch files,
// Quillet's file devices and call-stack depth, and the checks that a file
// holds exactly the bytes written, so nothing is fast by dropping output.
#ifndef QUILLET_BENCH_WORKLOADS_H
#define QUILLET_BENCH_WORKLOADS_H

#include "support/ExpectedBlock.h"

#include <Quillet/Quillet.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bench {

// A realistic call site: longer than any short-string buffer.
#define QUILLET_BENCH_FILE "/home/builder/project/src/payments/TransferService.cpp"
#define QUILLET_BENCH_FUNC "TransferService::ProcessTransfer"
#define QUILLET_BENCH_TEXT "transfer 4711 accepted: "  // 24 bytes
inline const std::string kFile = QUILLET_BENCH_FILE;
inline const std::string kFunc = QUILLET_BENCH_FUNC;
constexpr std::uint32_t kLine = 27;

// Where the scratch directory is made: /dev/shm, where there is one, so
// that no disk's writing-back is measured. Set before the first Scratch().
inline std::filesystem::path& ScratchBase() {
    static std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                            ? std::filesystem::path("/dev/shm")
                                            : std::filesystem::temp_directory_path();
    return base;
}

inline std::filesystem::path Scratch() {
    static const std::filesystem::path dir = [] {
        auto path = ScratchBase() / ("quillet-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return dir;
}

inline std::string ScratchFile(const std::string& name) { return (Scratch() / name).string(); }

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Text(std::size_t bytes) {
    std::string text = QUILLET_BENCH_TEXT;
    text.resize(bytes, 'x');
    return text;
}

// The file must hold the text exactly `count` times.
inline bool HoldsRepeated(const std::string& path, const std::string& text, std::size_t count) {
    const std::string content = ReadAll(path);
    if (content.size() != text.size() * count) return false;
    for (std::size_t at = 0; at < content.size(); at += text.size()) {
        if (content.compare(at, text.size(), text) != 0) return false;
    }
    return true;
}

// Replaces the value of every time line with "T", after checking that it has
// the detailed block's form: year-month-day hour:minute:second:ms, plain
// decimals without leading zeros. Empty when a value is malformed.
inline std::string MaskTimes(const std::string& content) {
    static const std::string label = "\nTime       : ";
    std::string masked;
    masked.reserve(content.size());
    std::size_t at = 0;
    for (std::size_t found = content.find(label); found != std::string::npos;
         found = content.find(label, at)) {
        const std::size_t value = found + label.size();
        const std::size_t end = content.find('\n', value);
        if (end == std::string::npos) return {};
        std::size_t numbers = 0;
        for (std::size_t i = value; i < end;) {
            if (numbers == 7) return {};
            const char separator = numbers == 0 ? '\0' : "-- :::"[numbers - 1];
            if (separator != '\0' && content[i++] != separator) return {};
            const std::size_t digits = i;
            while (i < end && std::isdigit(static_cast<unsigned char>(content[i])) != 0) ++i;
            if (i == digits || (content[digits] == '0' && i - digits > 1)) return {};
            ++numbers;
        }
        if (numbers != 7) return {};
        masked.append(content, at, value - at);
        masked += 'T';
        at = end;
    }
    masked.append(content, at, std::string::npos);
    return masked;
}

// The detailed block of the workloads' message at `depth` (the guards of
// Depth below, then the write), built by the tests' layout of it rather than
// by the formatter, with a stand-in time.
inline std::string DetailedBlock(const std::string& text, std::size_t depth) {
    QuilletTest::BlockFields fields;
    fields.level = "1";
    fields.time = "1-1-1 0:0:0:0";
    fields.processID = std::to_string(Quillet::getCurrentProcessID());
    fields.threadID = std::to_string(Quillet::getCurrentThreadID());
    for (std::size_t i = 1; i < depth; ++i) {
        fields.callStack.push_back({kFile, kFunc, std::to_string(100 + i)});
    }
    fields.callStack.push_back({kFile, kFunc, std::to_string(kLine)});
    fields.message = text;
    return QuilletTest::ExpectedBlock(fields);
}

// The file must hold `count` detailed blocks of the text at `depth`, byte for
// byte but for the time, which differs from block to block.
inline bool HoldsDetailedBlocks(const std::string& path, const std::string& text, std::size_t depth,
                                std::size_t count) {
    const std::string block = MaskTimes(DetailedBlock(text, depth));
    const std::string content = MaskTimes(ReadAll(path));
    if (block.empty() || content.size() != block.size() * count) return false;
    for (std::size_t at = 0; at < content.size(); at += block.size()) {
        if (content.compare(at, block.size(), block) != 0) return false;
    }
    return true;
}

// Registers `devices` file devices, each with a new Formatter, and removes
// them (closing their files) when it ends.
template <typename Formatter>
class Devices {
public:
    // A write buffer of 0 bytes keeps the device's own size.
    Devices(const std::string& stem, int devices, bool buffered = false,
            std::size_t writeBuffer = 0, bool background = false) {
        for (int i = 0; i < devices; ++i) {
            mPaths.push_back(ScratchFile(stem + "-" + std::to_string(i) + ".log"));
            auto* device = new Quillet::FileLogger(mPaths.back(), new Formatter(), mPaths.back(),
                                                   true, buffered, 1000);
            if (writeBuffer != 0) device->SetWriteBufferSize(writeBuffer);
            if (background) device->EnableBackgroundWrite();
            mDevices.push_back(device);
            Quillet::addLoggingDevice(device);
        }
    }
    void Close() {
        for (Quillet::AbstractLoggingDevice* device : mDevices)
            Quillet::removeLoggingDevice(device);
        mDevices.clear();
    }
    ~Devices() {
        Close();
        for (const std::string& path : mPaths) std::filesystem::remove(path);
    }
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;
    const std::vector<std::string>& Paths() const { return mPaths; }

private:
    std::vector<std::string> mPaths;
    std::vector<Quillet::AbstractLoggingDevice*> mDevices;
};

// Guards that make the call stack `depth` entries deep at the write.
class Depth {
public:
    explicit Depth(std::size_t depth) {
        for (std::size_t i = 1; i < depth; ++i) {
            mGuards.push_back(std::make_unique<Quillet::AddToCallStack>(
                kFile, kFunc, static_cast<std::uint32_t>(100 + i)));
        }
    }
    ~Depth() {
        while (!mGuards.empty()) mGuards.pop_back();  // innermost first
    }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;

private:
    std::vector<std::unique_ptr<Quillet::AddToCallStack>> mGuards;
};

// The three ways a client writes the workloads' message.
inline void WriteQuillet(const std::string& text) {
    Quillet::writeMessage(kFile, kFunc, kLine, 1, text);
}
inline void WriteQuilletLiterals() {
    Quillet::writeMessage(QUILLET_BENCH_FILE, QUILLET_BENCH_FUNC, kLine, 1, QUILLET_BENCH_TEXT);
}

}  // namespace bench

#endif
