// Duplicate keys, found by a SAX pass that keeps the keys of each open object.
#include "engine/content/json_keys.h"

#include <nlohmann/json.hpp>
#include <set>

namespace anvil {

namespace {

using nlohmann::json;

class KeyWatcher : public json::json_sax_t {
public:
    std::vector<std::string> duplicates;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(json::number_integer_t) override { return value(); }
    bool number_unsigned(json::number_unsigned_t) override { return value(); }
    bool number_float(json::number_float_t, const json::string_t&) override { return value(); }
    bool string(json::string_t&) override { return value(); }
    bool binary(json::binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        open_.push_back({true, {}, pendingKey()});
        return true;
    }
    bool key(json::string_t& k) override {
        Open& o = open_.back();
        if (!o.keys.insert(k).second && duplicates.size() < 100) duplicates.push_back(path(k));
        o.key = k;
        return true;
    }
    bool end_object() override {
        open_.pop_back();
        return value();
    }
    bool start_array(std::size_t) override {
        open_.push_back({false, {}, pendingKey()});
        return true;
    }
    bool end_array() override {
        open_.pop_back();
        return value();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    struct Open {
        bool object;
        std::set<std::string, std::less<>> keys;
        std::string name;       // this value's place in its parent ("entries", "[2]")
        std::string key;        // the key whose value comes next (objects)
        std::size_t index = 0;  // the next element (arrays)
    };
    // The name of the value that starts now, as its parent sees it.
    std::string pendingKey() {
        if (open_.empty()) return {};
        Open& parent = open_.back();
        if (parent.object) return parent.key;
        return "[" + std::to_string(parent.index) + "]";
    }
    bool value() {
        if (!open_.empty() && !open_.back().object) ++open_.back().index;
        return true;
    }
    std::string path(const std::string& k) const {
        std::string p;
        for (std::size_t i = 1; i < open_.size(); ++i) {
            const std::string& n = open_[i].name;
            if (!p.empty() && n.front() != '[') p += '.';
            p += n;
        }
        return p.empty() ? k : p + "." + k;
    }
    std::vector<Open> open_;
};

}  // namespace

std::vector<std::string> duplicateJsonKeys(std::string_view text) {
    KeyWatcher watcher;
    try {
        // Nesting is the caller's business (the save file is checked for depth before it parses).
        if (!json::sax_parse(text.begin(), text.end(), &watcher)) return {};
    } catch (const json::exception&) {
        return {};
    }
    return std::move(watcher.duplicates);
}

}  // namespace anvil
