// What a real JSON parser (Python's json module, through json_values.py)
// reads from a file of JSON lines: every value of every line, in order.
#ifndef QUILLET_TESTS_JSONVALUES_H
#define QUILLET_TESTS_JSONVALUES_H

#include "TestFiles.h"

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace QuilletTest {

struct JsonValue {
    std::string path;   // keys joined by '.', array positions as numbers
    char kind = 0;      // s string, n number, a array (value: its length), o object, b, z
    std::string value;  // the bytes of a string, the text of a number
};
using JsonRecord = std::vector<JsonValue>;

struct JsonParse {
    bool available = false;  // false where the parser cannot run (no Python)
    bool valid = false;      // every line one object of valid JSON
    std::string error;
    std::vector<JsonRecord> records;
};

inline std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

inline bool JsonParserAvailable() {
#if defined(QUILLET_PYTHON) && defined(QUILLET_JSON_VALUES_SCRIPT)
    return true;
#else
    return false;
#endif
}

// byteArrays: journalctl writes binary fields as arrays of byte values.
inline JsonParse ParseJsonLines(const std::string& file, bool byteArrays = false) {
    JsonParse parse;
#if defined(QUILLET_PYTHON) && defined(QUILLET_JSON_VALUES_SCRIPT)
    parse.available = true;
    std::vector<std::string> args{QUILLET_JSON_VALUES_SCRIPT, file};
    if (byteArrays) args.push_back("--byte-arrays");
    const ProcessResult result = RunProgram(QUILLET_PYTHON, args, ".");
    parse.valid = result.exitStatus == 0;
    if (!parse.valid) {
        parse.error = result.standardOutput;
        return parse;
    }
    std::istringstream lines(result.standardOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "record") {
            parse.records.emplace_back();
            continue;
        }
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        if (parse.records.empty() || first == std::string::npos || second == std::string::npos) {
            parse.valid = false;
            parse.error = "unexpected output: " + line;
            return parse;
        }
        parse.records.back().push_back(
            {line.substr(0, first), line[first + 1], FromHex(line.substr(second + 1))});
    }
#else
    (void)file;
    (void)byteArrays;
#endif
    return parse;
}

// The value at the path, or "<missing>".
inline std::string ValueAt(const JsonRecord& record, const std::string& path) {
    for (const JsonValue& value : record) {
        if (value.path == path) return value.value;
    }
    return "<missing>";
}

}  // namespace QuilletTest

#endif
