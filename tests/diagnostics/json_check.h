// A small strict JSON reader for the debug-server tests: every reply must
// parse whole, and its top-level values can then be looked up by key.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace jsontest {

// One parsed JSON value. kind says which of the other members carries the data; the rest keep
// their defaults, so reading b or n from a value of another kind gives false or 0.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Value> items;
    std::map<std::string, Value> fields;
    // fields sorts its keys, so the text's order is kept here. A repeated key is listed each time,
    // while fields holds its last value.
    std::vector<std::string> order;  // object keys in their order

    // A missing key, or a value that is no object, yields a shared Null value, so chained lookups
    // need no checks. Use has() to tell an absent key from an explicit null.
    const Value& operator[](const std::string& key) const {
        static const Value none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
};

// Recursive descent over one text: value() calls itself for nested items, and each step moves i_
// past what it consumed. Errors are kept in ok_ rather than thrown.
class Reader {
public:
    explicit Reader(const std::string& text) : t_(text) {}

    // False unless the whole text is one JSON value.
    bool parse(Value* out) {
        ok_ = true;
        i_ = 0;
        *out = value();
        blanks();
        // Text left over fails: "{} x" stops with i_ at 3 of 4.
        return ok_ && i_ == t_.size();
    }

private:
    // Held by reference, so the text must outlive the Reader.
    const std::string& t_;
    size_t i_ = 0;
    bool ok_ = true;

    void blanks() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    }
    bool eat(char c) {
        blanks();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    Value fail() {
        // Stays false until the next parse(), whatever the callers return. In "[1,]" the value
        // after the comma fails and the bracket is still eaten, yet parse() returns false.
        ok_ = false;
        return Value{};
    }
    bool word(const char* w) {
        const size_t n = std::char_traits<char>::length(w);
        if (t_.compare(i_, n, w) != 0) return false;
        i_ += n;
        return true;
    }

    Value value() {
        blanks();
        if (!ok_ || i_ >= t_.size()) return fail();
        Value v;
        const char c = t_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Value::Object;
            // Tested before the loop, which demands a key on each pass; a comma before the closing
            // brace therefore fails.
            if (eat('}')) return v;
            do {
                blanks();
                Value key = string_value();
                if (!ok_ || !eat(':')) return fail();
                v.order.push_back(key.s);
                v.fields[key.s] = value();
            } while (ok_ && eat(','));
            if (!eat('}')) return fail();
        } else if (c == '[') {
            ++i_;
            v.kind = Value::Array;
            if (eat(']')) return v;
            do v.items.push_back(value());
            while (ok_ && eat(','));
            if (!eat(']')) return fail();
        } else if (c == '"') {
            return string_value();
        } else if (word("true")) {
            v.kind = Value::Bool;
            v.b = true;
        } else if (word("false")) {
            v.kind = Value::Bool;
        } else if (word("null")) {
            v.kind = Value::Null;
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            const char* start = t_.c_str() + i_;
            char* end = nullptr;
            v.kind = Value::Number;
            v.n = std::strtod(start, &end);
            // A lone minus converts nothing, leaving end at start.
            if (end == start) return fail();
            i_ += size_t(end - start);
        } else {
            return fail();
        }
        return v;
    }

    Value string_value() {
        Value v;
        v.kind = Value::String;
        // Object keys arrive here with their first character untested.
        if (i_ >= t_.size() || t_[i_] != '"') return fail();
        ++i_;
        while (i_ < t_.size() && t_[i_] != '"') {
            // Unsigned, so that UTF-8 bytes from 0x80 up don't compare as negative and get refused
            // as control characters.
            const unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c < 0x20) return fail();  // control characters must be escaped
            if (c == '\\') {
                if (++i_ >= t_.size()) return fail();
                const char e = t_[i_];
                if (e == 'u') {
                    // i_ is on the u, and its four digits end at i_ + 4, which must lie within the
                    // text.
                    if (i_ + 4 >= t_.size()) return fail();
                    const std::string hex = t_.substr(i_ + 1, 4);
                    for (char h : hex)
                        if (!std::isxdigit(static_cast<unsigned char>(h))) return fail();
                    v.s += char(std::strtol(hex.c_str(), nullptr, 16));
                    // Stops on the last digit; the shared step below passes it.
                    i_ += 4;
                } else if (e == '"' || e == '\\' || e == '/') {
                    v.s += e;
                } else if (e == 'n') {
                    v.s += '\n';
                } else if (e == 't') {
                    v.s += '\t';
                } else if (e == 'r') {
                    v.s += '\r';
                } else if (e == 'b') {
                    v.s += '\b';
                } else if (e == 'f') {
                    v.s += '\f';
                } else {
                    return fail();
                }
                ++i_;
            } else {
                v.s += char(c);
                ++i_;
            }
        }
        // The loop ended without a closing quote.
        if (i_ >= t_.size()) return fail();
        ++i_;
        return v;
    }
};

inline bool parse(const std::string& text, Value* out) { return Reader(text).parse(out); }

}  // namespace jsontest
