"""Reads JSON lines with Python's json module and prints every value, so that
a C++ test can compare what a real parser saw with what it logged.

    json_values.py FILE [--byte-arrays]

Each input line must be one JSON object (duplicate keys, NaN and trailing
text are errors: exit status 1 with the reason). For each line the output is
"record", then one line per value in document order: its path (keys joined by
'.', array positions as numbers), a tab, its kind (s string, n number, a
array with its length, o object, b true/false, z null), a tab, and the value
as hexadecimal UTF-8 bytes. With --byte-arrays an array of integers 0..255 is
taken for a string of those bytes (journalctl's form for binary fields).
"""
import json
import sys


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def pairs_without_duplicates(pairs):
    seen = set()
    for key, _ in pairs:
        if key in seen:
            raise ValueError("duplicate key " + key)
        seen.add(key)
    return pairs


def emit(path, value, byte_arrays, out):
    if isinstance(value, list) and byte_arrays and value and all(
            isinstance(v, int) and not isinstance(v, bool) and 0 <= v <= 255 for v in value):
        out.append((path, "s", bytes(value).hex()))
    elif isinstance(value, list):
        out.append((path, "a", str(len(value)).encode().hex()))
        for index, item in enumerate(value):
            emit(path + "." + str(index) if path else str(index), item, byte_arrays, out)
    elif isinstance(value, tuple) or (isinstance(value, list) and not value):
        pass
    elif isinstance(value, dict):
        raise AssertionError("objects arrive as lists of pairs")
    elif value is None:
        out.append((path, "z", ""))
    elif isinstance(value, bool):
        out.append((path, "b", str(value).lower().encode().hex()))
    elif isinstance(value, (int, float)):
        out.append((path, "n", repr(value).encode().hex()))
    elif isinstance(value, str):
        out.append((path, "s", value.encode("utf-8").hex()))
    else:
        raise AssertionError(type(value))


def emit_object(path, pairs, byte_arrays, out):
    if path:
        out.append((path, "o", str(len(pairs)).encode().hex()))
    for key, value in pairs:
        child = path + "." + key if path else key
        if isinstance(value, list) and value and isinstance(value[0], tuple):
            emit_object(child, value, byte_arrays, out)
        elif isinstance(value, list) and any(isinstance(v, list) and v and isinstance(v[0], tuple)
                                             for v in value):
            out.append((child, "a", str(len(value)).encode().hex()))
            for index, item in enumerate(value):
                emit_object(child + "." + str(index), item, byte_arrays, out)
        else:
            emit(child, value, byte_arrays, out)


def main():
    byte_arrays = "--byte-arrays" in sys.argv[2:]
    with open(sys.argv[1], "rb") as source:
        lines = source.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    decoder = json.JSONDecoder(object_pairs_hook=pairs_without_duplicates,
                               parse_constant=reject_constant)
    for number, raw in enumerate(lines, 1):
        try:
            text = raw.decode("utf-8", errors="strict")
            value = decoder.decode(text)
        except ValueError as error:
            print("line %d: %s" % (number, error))
            return 1
        if not isinstance(value, list) or (value and not isinstance(value[0], tuple)):
            print("line %d: not an object" % number)
            return 1
        out = []
        emit_object("", value, byte_arrays, out)
        print("record")
        for path, kind, data in out:
            print("%s\t%s\t%s" % (path, kind, data))
    return 0


sys.exit(main())
