// The one place outside the formatter that knows the layout of a detailed
// block (see include/Quillet/DetailedFormatter.h): tests, the benchmark's
// output check and the example checks build the block they expect here.
//
// The fields are given as text, already rendered, so that a caller can give
// either exact values (ExpectedBlock) or regular expressions
// (ExpectedBlockPattern, which escapes the layout's own text but not the
// fields).
#ifndef QUILLET_TESTS_EXPECTEDBLOCK_H
#define QUILLET_TESTS_EXPECTEDBLOCK_H

#include <regex>
#include <string>
#include <vector>

namespace QuilletTest {

struct BlockEntry {
    std::string file;
    std::string func;
    std::string line;
};

struct BlockFields {
    std::string level;
    std::string time;  // "year-month-day hour:minute:second:ms"
    std::string processID;
    std::string threadID;
    std::vector<BlockEntry> callStack;  // outermost first; the last is the position
    std::string message;
};

// The text as a regular expression that matches exactly it.
inline std::string RegexEscape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

namespace block_detail {

template <typename Layout>
std::string Build(const BlockFields& f, Layout layout) {
    const BlockEntry noPosition{"", "", "0"};
    const BlockEntry& position = f.callStack.empty() ? noPosition : f.callStack.back();
    std::string block = layout("Msg Level  : ") + f.level + layout("\nTime       : ") + f.time +
                        layout("\nProcess ID : ") + f.processID + layout("\nThread ID  : ") +
                        f.threadID + layout("\nFileName   : ") + position.file +
                        layout("\nFuncName   : ") + position.func + layout("\nLine No.   : ") +
                        position.line + layout("\nCallStack  : ");
    for (std::size_t i = 0; i < f.callStack.size(); ++i) {
        const BlockEntry& entry = f.callStack[i];
        if (i > 0) block += layout(std::string(13, ' '));
        block +=
            entry.file + layout(" : ") + entry.func + layout(" [") + entry.line + layout("]\n");
    }
    if (f.callStack.empty()) block += layout("\n");
    return block + layout("Message    : ") + f.message + layout("\n\n");
}

}  // namespace block_detail

// The block exactly as DetailedFormatter writes it.
inline std::string ExpectedBlock(const BlockFields& fields) {
    return block_detail::Build(fields, [](const std::string& text) { return text; });
}

// A regular expression for the block; the fields are patterns themselves.
inline std::string ExpectedBlockPattern(const BlockFields& fields) {
    return block_detail::Build(fields, RegexEscape);
}

}  // namespace QuilletTest

#endif
