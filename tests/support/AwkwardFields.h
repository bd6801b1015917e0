// Keys and values that every protocol has to make fit, with what each
// protocol's reader should find for them: a real JSON parser, syslog-ng's
// RFC 5424 parser and journalctl.
#ifndef QUILLET_TESTS_AWKWARDFIELDS_H
#define QUILLET_TESTS_AWKWARDFIELDS_H

#include <Quillet/Field.h>

#include <string>
#include <vector>

namespace QuilletTest {

struct AwkwardField {
    const char* name;  // what the row shows
    std::string key;
    std::string value;
    std::string jsonKey;      // as a JSON parser reads it; empty: not there
    std::string jsonValue;    // and its value
    std::string sdName;       // the PARAM-NAME in RFC 5424
    std::string sdValue;      // the value as syslog-ng reads it
    std::string journalName;  // the journal field
};

inline const std::string kReplacement = "\xEF\xBF\xBD";

inline std::vector<AwkwardField> AwkwardFields() {
    const std::string nul("a\0b", 3);
    const std::string longKey(300, 'k');
    return {
        {"plain", "user", "alice", "user", "alice", "user", "alice", "USER"},
        {"quotes", "quote\"key", "say \"hi\"", "quote\"key", "say \"hi\"", "quote_key",
         "say \"hi\"", "QUOTE_KEY"},
        {"backslashes", "back\\slash", "c:\\dir\\", "back\\slash", "c:\\dir\\", "back\\slash",
         "c:\\dir\\", "BACK_SLASH"},
        {"brackets", "bracket]", "a]b[c", "bracket]", "a]b[c", "bracket_", "a]b[c", "BRACKET_"},
        {"line feeds", "lf", "line 1\nline 2\n", "lf", "line 1\nline 2\n", "lf", "line 1\nline 2\n",
         "LF"},
        {"a zero byte", "nul", nul, "nul", nul, "nul", "a" + kReplacement + "b", "NUL"},
        {"invalid UTF-8 value", "bad", "\xFF\xFE ok", "bad", kReplacement + kReplacement + " ok",
         "bad", kReplacement + kReplacement + " ok", "BAD"},
        {"an empty key", "", "empty key", "", "empty key", "_", "empty key", "FIELD_"},
        {"a long key", longKey, "long", longKey, "long", std::string(32, 'k'), "long",
         std::string(64, 'K')},
        {"a non-ASCII key", "\xC3\xA9t\xC3\xA9", "summer", "\xC3\xA9t\xC3\xA9", "summer", "__t__",
         "summer", "FIELD___T__"},
        {"blank and equals", "with space=eq", "v", "with space=eq", "v", "with_space_eq", "v",
         "WITH_SPACE_EQ"},
        {"a key not UTF-8", "\xFFkey", "first", kReplacement + "key", "first", "_key", "first",
         "FIELD__KEY"},
        {"another that becomes the same", "\xFEkey", "second", "", "", "_key", "second",
         "FIELD__KEY"},
        {"the journal's own MESSAGE", "MESSAGE", "not the text", "MESSAGE", "not the text",
         "MESSAGE", "not the text", "FIELD_MESSAGE"},
        {"the journal's priority", "priority", "9", "priority", "9", "priority", "9",
         "FIELD_PRIORITY"},
        {"a code field", "code_file", "x.cpp", "code_file", "x.cpp", "code_file", "x.cpp",
         "FIELD_CODE_FILE"},
        {"a trusted field", "_pid", "1", "_pid", "1", "_pid", "1", "FIELD__PID"},
        {"starts with a digit", "1st", "one", "1st", "one", "1st", "one", "FIELD_1ST"},
    };
}

inline std::vector<Quillet::Field> AsFields(const std::vector<AwkwardField>& rows) {
    std::vector<Quillet::Field> fields;
    for (const AwkwardField& row : rows) fields.push_back({row.key, row.value});
    return fields;
}

}  // namespace QuilletTest

#endif
