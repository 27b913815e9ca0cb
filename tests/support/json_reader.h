// A strict JSON reader for the tests of the tool's JSON documents: any
// fault of syntax fails the test that reads the document.
#ifndef D88CUT_TESTS_DRIVER_JSON_READER_H
#define D88CUT_TESTS_DRIVER_JSON_READER_H

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace d88json {

// A JSON value as a strict reader finds it: any fault of syntax (a comma
// missing or left over, a bad escape, text after the document) fails the
// test that reads it.
struct Json {
    // Tells which one of the members below holds the value; the rest keep their defaults.
    enum Kind { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    long long value = 0;
    std::string text;
    std::vector<Json> items;
    // Pairs keep the document's order, and a repeated key is stored again; lookups return the
    // first.
    std::vector<std::pair<std::string, Json>> fields;

    // Throws for a value that is not an object too, since its fields are empty. The reference
    // lives only as long as this Json.
    const Json& operator[](const std::string& key) const {
        for (const auto& field : fields) {
            if (field.first == key) {
                return field.second;
            }
        }
        throw std::runtime_error("no field " + key);
    }
    // True also for a key whose value is null.
    bool has(const std::string& key) const {
        for (const auto& field : fields) {
            if (field.first == key) {
                return true;
            }
        }
        return false;
    }
};

// A recursive descent parser over one shared cursor, `at`: each step starts there and leaves it
// just past what it consumed. An instance reads one document, as nothing rewinds the cursor.
class JsonReader {
public:
    explicit JsonReader(const std::string& source) : s(source) {}

    Json document() {
        Json v = value();
        space();
        if (at != s.size()) {
            fail("text after the document");
        }
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at));
    }
    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) {
            ++at;
        }
    }
    void expect(char c) {
        space();
        if (at >= s.size() || s[at] != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++at;
    }
    // Moves the cursor only on a match. It does not check what follows the word: for "nullx" the x
    // is left for the caller, which refuses it.
    bool word(const char* w) {
        const std::string text(w);
        if (s.compare(at, text.size(), text) == 0) {
            at += text.size();
            return true;
        }
        return false;
    }
    std::string stringValue() {
        expect('"');
        std::string out;
        while (true) {
            if (at >= s.size()) {
                fail("unterminated string");
            }
            const char c = s[at++];
            if (c == '"') {
                return out;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused as control bytes.
            if (static_cast<unsigned char>(c) < 0x20) {
                fail("control byte in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte yields '\0' here, which ends in the "bad escape"
            // branch.
            const char e = at < s.size() ? s[at++] : '\0';
            if (e == '"' || e == '\\' || e == '/') {
                out += e;
            } else if (e == 'n') {
                out += '\n';
            } else if (e == 'u' && at + 4 <= s.size()) {
                const unsigned code = static_cast<unsigned>(std::stoul(s.substr(at, 4), nullptr, 16));
                at += 4;
                if (code > 0xFF) {
                    fail("a code point the tool never writes");
                }
                out += static_cast<char>(code);
            } else {
                fail("bad escape");
            }
        }
    }
    // Picks the branch from the first byte after white space and calls itself for nested values.
    Json value() {
        space();
        Json v;
        if (at >= s.size()) {
            fail("end of text");
        }
        const char c = s[at];
        if (c == '{') {
            v.kind = Json::object;
            ++at;
            space();
            // The empty object is handled before the loop, because the loop demands a key each
            // time round; that is also how {"a":1,} fails, at the missing quote.
            if (at < s.size() && s[at] == '}') {
                ++at;
                return v;
            }
            while (true) {
                std::string key = stringValue();
                expect(':');
                v.fields.emplace_back(key, value());
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = Json::array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') {
                ++at;
                return v;
            }
            // After a comma another value must follow, so [1,] fails with "not a value" at the
            // bracket.
            while (true) {
                v.items.push_back(value());
                space();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = Json::string;
            v.text = stringValue();
            return v;
        }
        if (word("null")) {
            // kind already starts as null.
            return v;
        }
        if (word("true") || word("false")) {
            v.kind = Json::boolean;
            // word() has moved past the match, so the last two letters tell them apart: "ue" for
            // true, "se" for false.
            v.flag = s[at - 1] == 'e' && s[at - 2] == 'u';
            return v;
        }
        // Reads integers only: for 1.5 it takes the 1, and the caller then fails on the point.
        std::size_t end = at + (c == '-' ? 1 : 0);
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') {
            ++end;
        }
        if (end == at || (c == '-' && end == at + 1)) {
            fail("not a value");
        }
        v.kind = Json::number;
        // A number beyond long long makes stoll throw std::out_of_range rather than the reader's
        // own error.
        v.value = std::stoll(s.substr(at, end - at));
        at = end;
        return v;
    }

    // Held by reference, so the source text must outlive the reader.
    const std::string& s;
    std::size_t at = 0;
};

// The result owns copies of its strings, so it may outlive `text`.
inline Json parsed(const std::string& text) { return JsonReader(text).document(); }

}  // namespace d88json

#endif
