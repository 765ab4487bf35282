// LiveReload: settle, check, apply. See live_reload.h.
#include "engine/content/live_reload.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/content/asset_database.h"
#include "engine/content/internal/json_text.h"
#include "engine/content/template_patch.h"
#include "engine/content/validator.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace anvil {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

bool readFile(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool isContentFile(const std::string& rel) {
    if (!rel.ends_with(".json")) return false;
    return rel.starts_with("scenes/") || rel.starts_with("templates/") || rel.starts_with("resources/") ||
           rel.starts_with("data/");
}

// Where each value of a JSON text starts, by its path of keys and indices ('\x1f' between them).
class PlaceScanner {
public:
    explicit PlaceScanner(const std::string& text) : s_(text) {}
    std::map<std::string, ContentPlace> scan() {
        value("");
        return std::move(at_);
    }

private:
    bool more() const { return i_ < s_.size(); }
    void step() {
        if (s_[i_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++i_;
    }
    void space() {
        while (more() && std::isspace(static_cast<unsigned char>(s_[i_]))) step();
    }
    std::string string() {
        std::string out;
        step();  // the opening quote
        while (more() && s_[i_] != '"') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) step();
            out += s_[i_];
            step();
        }
        if (more()) step();
        return out;
    }
    bool value(const std::string& path) {
        space();
        if (!more()) return false;
        at_[path] = {line_, col_};
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            step();
            for (int index = 0;; ++index) {
                space();
                if (!more()) return false;
                if (s_[i_] == close) {
                    step();
                    return true;
                }
                std::string key = std::to_string(index);
                if (c == '{') {
                    if (s_[i_] != '"') return false;
                    const ContentPlace keyAt{line_, col_};
                    key = string();
                    space();
                    if (!more() || s_[i_] != ':') return false;
                    step();
                    at_[path + "\x1f" + key] = keyAt;
                    if (!value(path + "\x1f" + key)) return false;
                    at_[path + "\x1f" + key] = keyAt;  // a field is shown at its name
                } else if (!value(path + "\x1f" + key)) {
                    return false;
                }
                space();
                if (more() && s_[i_] == ',') step();
            }
        }
        if (c == '"') {
            string();
            return true;
        }
        while (more() && !std::strchr(",]}", s_[i_]) && !std::isspace(static_cast<unsigned char>(s_[i_])))
            step();
        return true;
    }
    const std::string& s_;
    std::size_t i_ = 0;
    int line_ = 1, col_ = 1;
    std::map<std::string, ContentPlace> at_;
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

// "muscles[2].swingLimit" → muscles, 2, swingLimit.
std::vector<std::string> fieldSteps(const std::string& field) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : field) {
        if (c == '.' || c == '[' || c == ']') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

const std::string kSep = "\x1f";

}  // namespace

ContentPlace locateProblem(const fs::path& root, const ContentError& e) {
    static const std::regex kAt(R"(line (\d+), column (\d+))");
    std::smatch m;
    if (std::regex_search(e.message, m, kAt)) return {std::stoi(m[1]), std::stoi(m[2])};
    std::string text;
    if (e.file.empty() || !readFile(root / e.file, text)) return {};
    json doc;
    detail::JsonTextError parseError;
    if (!detail::parseJsonText(text, doc, parseError)) return {int(parseError.line), int(parseError.column)};
    const auto places = PlaceScanner(text).scan();
    std::string ptr;  // the deepest place found so far
    const json* node = &doc;
    auto descend = [&](const std::string& key) {
        const json* next = nullptr;
        if (node->is_object() && node->contains(key))
            next = &(*node)[key];
        else if (node->is_array() && !key.empty() && std::all_of(key.begin(), key.end(), ::isdigit) &&
                 std::stoul(key) < node->size())
            next = &(*node)[std::stoul(key)];
        if (!next) return false;
        node = next;
        ptr += kSep + key;
        return true;
    };
    std::string type, rest = e.field;
    if (auto dot = e.field.find('.'); dot != std::string::npos && !e.field.starts_with("components")) {
        type = e.field.substr(0, dot);
        rest = e.field.substr(dot + 1);
    } else if (!e.field.empty() && std::isupper(static_cast<unsigned char>(e.field[0])) &&
               e.field.find('[') == std::string::npos) {
        type = e.field;  // a whole component
        rest.clear();
    }
    if (doc.is_object() && doc.contains("type")) {
        // A data asset: its fields.
        if (descend("fields"))
            for (auto& s : fieldSteps(rest))
                if (!descend(s)) break;
    } else if (descend("objects")) {
        std::vector<std::string> segments =
            e.objectPath.empty() ? std::vector<std::string>{} : split(e.objectPath, '/');
        std::string inside;  // the part of the path below a placed template, reached through its overrides
        bool first = true;
        for (std::size_t k = 0; k < segments.size(); ++k) {
            if (!first && !descend("children")) break;
            bool found = false;
            if (node->is_array())
                for (std::size_t i = 0; i < node->size(); ++i) {
                    const json& o = (*node)[i];
                    std::string name = o.is_object() ? o.value("name", std::string()) : std::string();
                    if (name.empty() && o.is_object() && o.contains("template") && o["template"].is_string())
                        name = split(o["template"].get<std::string>(), '/').back();
                    if (name.empty()) name = "GameObject";
                    if (name == segments[k]) {
                        descend(std::to_string(i));
                        found = true;
                        break;
                    }
                }
            if (!found) {
                if (!first) {
                    ptr.resize(ptr.size() - kSep.size() - std::string("children").size());
                    node = nullptr;
                }
                for (std::size_t r = k; r < segments.size(); ++r)
                    inside += (inside.empty() ? "" : "/") + segments[r];
                break;
            }
            first = false;
        }
        if (node) {
            if (!inside.empty() || !node->contains("components")) {
                // Inside a placed template: the override that names it, if the file has one.
                const json* overrides =
                    node->is_object() && node->contains("overrides") ? &(*node)["overrides"] : nullptr;
                if (overrides && overrides->is_object()) {
                    for (auto& [key, v] : overrides->items()) {
                        const std::string want = inside + (type.empty() ? "" : ":" + type);
                        if (key == want || (type.empty() && key.starts_with(inside + ":"))) {
                            descend("overrides");
                            descend(key);
                            for (auto& s : fieldSteps(rest))
                                if (!descend(s)) break;
                            break;
                        }
                    }
                }
            } else if (!type.empty() && node->contains("components") && (*node)["components"].is_array()) {
                const json& comps = (*node)["components"];
                for (std::size_t i = 0; i < comps.size(); ++i)
                    if (comps[i].is_object() && comps[i].value("type", std::string()) == type) {
                        descend("components");
                        descend(std::to_string(i));
                        if (!rest.empty() && descend("fields"))
                            for (auto& s : fieldSteps(rest))
                                if (!descend(s)) break;
                        break;
                    }
            } else {
                for (auto& s : fieldSteps(e.field))
                    if (!descend(s)) break;
            }
        }
    }
    auto it = places.find(ptr);
    return it == places.end() ? ContentPlace{} : it->second;
}

std::string placedText(const fs::path& root, const ContentError& e) {
    const ContentPlace at = locateProblem(root, e);
    if (at.line == 0 || e.file.empty()) return e.text();
    ContentError rest = e;
    rest.file = e.file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
    return rest.text();
}

ContentErrors validateFiles(const fs::path& root, const std::vector<std::string>& files,
                            const TypeRegistry& registry, const ContentChecks& checks) {
    ContentErrors all;
    AssetDatabase db(root, registry);
    bool anyData = false;
    std::vector<LoadedDataAsset> data;
    std::set<std::string> loaded;
    for (const std::string& rel : files) {
        std::error_code ec;
        if (!fs::exists(root / rel, ec)) continue;  // deleted: what uses it is checked when it changes
        if (rel.starts_with("scenes/")) {
            constexpr std::string_view kSuffix = ".scene.json";
            if (!rel.ends_with(kSuffix)) {
                all.push_back({rel, "", "", "a file under scenes/ must be named <Name>.scene.json"});
                continue;
            }
            std::vector<std::unique_ptr<GameObject>> roots;
            if (db.buildScene(rel.substr(7, rel.size() - 7 - kSuffix.size()), roots, all))
                checks.runScene(rel, roots, all);
            continue;
        }
        const std::string path = rel.substr(0, rel.size() - 5);
        auto asset = db.load(path, all);
        loaded.insert(path);
        if (asset.data) anyData = true;
    }
    if (anyData) {
        // Rules across data assets (the recipe book's ids) need every one of them.
        std::error_code ec;
        for (const char* folder : {"data", "resources"})
            for (auto it = fs::recursive_directory_iterator(root / folder, ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
                const std::string rel = it->path().lexically_relative(root).generic_string();
                if (!rel.ends_with(".json")) continue;
                const std::string path = rel.substr(0, rel.size() - 5);
                ContentErrors ignored;  // only the changed files' own problems are theirs to show
                auto asset = db.load(path, loaded.count(path) ? all : ignored);
                if (asset.data) data.push_back({path, asset.data});
            }
        checks.run(data, all);
    }
    std::set<std::string> seen;
    ContentErrors out;
    for (auto& e : all)
        if (seen.insert(e.text()).second) out.push_back(std::move(e));
    return out;
}

LiveReload::LiveReload(Engine& engine, AssetDatabase& db, const TypeRegistry& registry,
                       const ContentChecks& checks, LiveReloadSettings settings)
    : engine_(engine), db_(db), registry_(registry), checks_(checks), settings_(settings) {}

LiveReload::~LiveReload() = default;

bool LiveReload::start(std::string* error) {
    if (watcher_) return true;
    watcher_ = FileWatcher::open(db_.root(), settings_.mode, error);
    if (!watcher_) return false;
    Log::info(std::string("content: watching ") + db_.root().string() +
              (watcher_->kernel() ? " (inotify)"
                                  : " (polling every " + std::to_string(settings_.pollSeconds) + " s)"));
    return true;
}

void LiveReload::stop() {
    if (!watcher_) return;
    watcher_.reset();
    pending_.clear();
    Log::info("content: no longer watching " + db_.root().string());
}

void LiveReload::onDataReloaded(std::string typeName, std::function<void(DataAsset&)> handler) {
    dataHandlers_.emplace(std::move(typeName), std::move(handler));
}

void LiveReload::notice(const std::string& file, double now) {
    if (isContentFile(file)) pending_[file] = now;
}

void LiveReload::onInput(Engine& engine) {
    if (watcher_) update(engine.time().unscaledTime());
}

void LiveReload::update(double now) {
    if (watcher_ && (watcher_->kernel() || now >= nextPoll_)) {
        for (const std::string& f : watcher_->changes()) notice(f, now);
        nextPoll_ = now + settings_.pollSeconds;
    }
    // A scene being built elsewhere copies cached templates: patch them only once it is done.
    if (pending_.empty() || db_.buildsInFlight()) return;
    std::vector<std::string> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const double quiet = now - it->second;
        if (quiet < settings_.settleSeconds) {
            ++it;
            continue;
        }
        // Half written (an editor that truncates, then writes): wait for the rest, for a while.
        std::string text;
        json doc;
        detail::JsonTextError err;
        const bool exists = fs::exists(db_.root() / it->first);
        if (exists && quiet < settings_.parseGraceSeconds &&
            (!readFile(db_.root() / it->first, text) || !detail::parseJsonText(text, doc, err))) {
            ++it;
            continue;
        }
        due.push_back(it->first);
        it = pending_.erase(it);
    }
    if (!due.empty()) handle(std::move(due));
}

void LiveReload::handle(std::vector<std::string> files) {
    // Files refused before are checked again: a batch is applied only when all of it is sound.
    for (const std::string& f : refused_) files.push_back(f);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    ContentErrors errors = validateFiles(db_.root(), files, registry_, checks_);
    ++stats_.batches;
    stats_.lastCheckMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (countFailures(errors) > 0) {
        ++stats_.refused;
        refused_.insert(files.begin(), files.end());
        for (const ContentError& e : errors)
            Log::warning("content: " + placedText(db_.root(), e) +
                         (e.warning ? "" : " (the change is not applied)"));
        setProblems(std::move(errors));
        return;
    }
    refused_.clear();
    for (const ContentError& e : errors) Log::warning("content: " + placedText(db_.root(), e));
    setProblems({});
    const auto t1 = Clock::now();
    apply(files);
    stats_.lastApplyMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    ++stats_.applied;
    if (applied) applied(files);
}

void LiveReload::apply(const std::vector<std::string>& files) {
    // What others use first: data, then templates and resources, then scenes.
    auto rank = [](const std::string& f) {
        return f.starts_with("data/") ? 0 : f.starts_with("scenes/") ? 2 : 1;
    };
    std::vector<std::string> order = files;
    std::stable_sort(order.begin(), order.end(), [&](auto& a, auto& b) { return rank(a) < rank(b); });
    bool templates = false;
    for (const std::string& rel : order) {
        if (!fs::exists(db_.root() / rel)) continue;
        if (rel.starts_with("scenes/")) {
            const std::string name = rel.substr(7, rel.size() - 7 - std::string(".scene.json").size());
            Log::info("content: " + rel + " changed");
            if (sceneChanged) sceneChanged(name);
            continue;
        }
        const std::string path = rel.substr(0, rel.size() - 5);
        AssetDatabase::Reloaded r;
        ContentErrors errors;
        if (!db_.reloadAsset(path, r, errors)) {
            // Checked a moment ago: only a file changed again meanwhile lands here.
            for (auto& e : errors) Log::warning("content: " + placedText(db_.root(), e));
            continue;
        }
        if (r.templateDiff) {
            templates = true;
            std::vector<GameObject*> copies;
            // Every root in the world, whatever state its scene is in (one still activating, too).
            std::set<GameObject*> roots;
            for (Component* c : engine_.findObjectsOfType<Component>(true))
                roots.insert(&c->transform().root().gameObject());
            for (GameObject* root : roots)
                root->visit(true, [&](const GameObject& o) {
                    if (o.templatePath() == path && !o.destroyRequested())
                        copies.push_back(const_cast<GameObject*>(&o));
                    return true;
                });
            TemplateDiff::Result total;
            for (GameObject* c : copies) {
                TemplateDiff::Result one = r.templateDiff->apply(*c, db_);
                total.changed += one.changed;
                total.kept += one.kept;
                total.added += one.added;
                total.removed += one.removed;
            }
            stats_.instancesPatched += int(copies.size());
            Log::info("content: " + rel + " reloaded: " + std::to_string(copies.size()) + " live instance" +
                      (copies.size() == 1 ? "" : "s") + " (" + std::to_string(total.changed) +
                      " values changed, " + std::to_string(total.kept) + " kept as the instances had them, " +
                      std::to_string(total.added) + " parts added, " + std::to_string(total.removed) +
                      " removed)");
        } else if (r.data) {
            Log::info("content: " + rel + " reloaded");
            auto [lo, hi] = dataHandlers_.equal_range(std::string(r.data->typeName()));
            for (auto it = lo; it != hi; ++it) it->second(*r.data);
        } else {
            Log::info("content: " + rel + " read");
        }
    }
    if (templates) db_.forgetScenePrototypes();
}

void LiveReload::setProblems(ContentErrors problems) {
    auto same = [](const ContentErrors& a, const ContentErrors& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].text() != b[i].text()) return false;
        return true;
    };
    if (same(problems, problems_)) return;
    problems_ = std::move(problems);
    if (problems_.empty()) Log::info("content: every problem is fixed");
    if (problemsChanged) problemsChanged(problems_);
}

}  // namespace anvil
