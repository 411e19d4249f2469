// A small JSON reader for the tests: objects, arrays, strings (with \" \\ and \uXXXX below 0x80),
// numbers, true, false, null. Throws std::runtime_error on anything else.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Turns JSON text into a tree of values that a caller walks by field name or index. Parsing is
// recursive descent: Value looks at the first character past any whitespace, picks the kind from
// it and calls itself for the elements of arrays and objects. The reading methods share one
// position, which only moves forward. A lookup on the wrong kind, for a missing field or past the
// end of an array throws, just as malformed text does.
struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // Uses find because std::map's own operator[] would insert a missing key and cannot be called
    // on a const map.
    const JsonValue& operator[](const std::string& key) const {
        const auto it = fields.find(key);
        if (kind != Kind::Object || it == fields.end()) throw std::runtime_error("no field " + key);
        return it->second;
    }
    const JsonValue& operator[](size_t i) const {
        if (kind != Kind::Array || i >= items.size()) throw std::runtime_error("no item " + std::to_string(i));
        return items[i];
    }
};

class JsonReader {
public:
    static JsonValue Parse(const std::string& text) {
        JsonReader r(text);
        JsonValue v = r.Value();
        r.Space();
        // Trailing whitespace is accepted, but a second value is not: "1 2" stops at the 2 and
        // throws.
        if (r.at_ != text.size()) throw std::runtime_error("text after the value");
        return v;
    }

private:
    explicit JsonReader(const std::string& text) : s_(text) {}
    void Space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    // Skips whitespace and returns the next character without consuming it; callers advance at_
    // themselves once they accept it.
    char Next() {
        Space();
        if (at_ >= s_.size()) throw std::runtime_error("unexpected end");
        return s_[at_];
    }
    void Expect(char c) {
        if (Next() != c) throw std::runtime_error(std::string("expected ") + c + " at " + std::to_string(at_));
        ++at_;
    }
    // Moves past the word only on a match, so after a failure the caller can try another reading
    // from the same place.
    bool Word(const char* w) {
        const std::string word(w);
        if (s_.compare(at_, word.size(), word) != 0) return false;
        at_ += word.size();
        return true;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c == '\\') {
                // A backslash as the last character leaves at_ at the end, so the closing Expect
                // throws.
                if (at_ >= s_.size()) break;
                c = s_[at_++];
                if (c == 'u') {
                    if (at_ + 4 > s_.size()) throw std::runtime_error("short \\u escape");
                    const long code = std::strtol(s_.substr(at_, 4).c_str(), nullptr, 16);
                    if (code >= 0x80) throw std::runtime_error("\\u escape above 0x7f");
                    c = static_cast<char>(code);
                    at_ += 4;
                } else if (c != '"' && c != '\\' && c != '/') {
                    throw std::runtime_error("unknown escape");
                }
            }
            out += c;
        }
        Expect('"');
        return out;
    }
    JsonValue Value() {
        JsonValue v;
        const char c = Next();
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++at_;
            // The empty object is handled first because the loop demands a key each time round;
            // for the same reason a comma before the closing brace throws.
            if (Next() == '}') {
                ++at_;
                return v;
            }
            for (;;) {
                std::string key = String();
                Expect(':');
                // A repeated key overwrites the earlier value, so the last one stays.
                v.fields[key] = Value();
                if (Next() == ',') {
                    ++at_;
                    continue;
                }
                Expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++at_;
            if (Next() == ']') {
                ++at_;
                return v;
            }
            for (;;) {
                v.items.push_back(Value());
                if (Next() == ',') {
                    ++at_;
                    continue;
                }
                Expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            v.text = String();
            return v;
        }
        if (Word("true") || Word("false")) {
            v.kind = JsonValue::Kind::Bool;
            // Both words end in 'e'; the letter before it tells them apart, 'u' in true and 's' in
            // false.
            v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
            return v;
        }
        if (Word("null")) return v;
        char* end = nullptr;
        // strtod reports where it stopped, which becomes the new position; an unmoved end pointer
        // means no number was there.
        v.number = std::strtod(s_.c_str() + at_, &end);
        if (end == s_.c_str() + at_) throw std::runtime_error("not a value at " + std::to_string(at_));
        v.kind = JsonValue::Kind::Number;
        at_ = static_cast<size_t>(end - s_.c_str());
        return v;
    }

    // A reference, not a copy: the text must outlive the reader, which exists only during Parse.
    const std::string& s_;
    size_t at_ = 0;
};
