// PreferencesStore: the player's typed key-value entries (32-bit int, 32-bit float, string), kept
// in one JSON file (prefs.json) in the data folder. Reads take a caller's default; writes stay in
// memory until save(), which replaces the file atomically (temporary file, flush, rename), or
// saveInBackground(), which does the same on the store's writer thread so that the flushes to
// disk (several milliseconds each on a phone's flash) never hold up a frame.
//
// The most recently constructed store that is still alive is the engine-wide one:
// PreferencesStore::current(), whatever order stores are destroyed in. The program creates one
// at start-up; tests make their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace anvil {

// A save the platform refused: which file and why.
class PreferencesError : public std::runtime_error {
public:
    PreferencesError(std::filesystem::path file, std::string reason);
    const std::filesystem::path& file() const { return file_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path file_;
    std::string reason_;
};

// $XDG_DATA_HOME/craftstrike when XDG_DATA_HOME is an absolute path, else ~/.local/share/craftstrike.
std::filesystem::path defaultDataDir();

class PreferencesStore {
public:
    static constexpr std::string_view kFileName = "prefs.json";

    // Loads <dataDir>/prefs.json if it exists. A file that cannot be used (it does not parse, holds
    // a bad entry, cannot be read, is a dangling or looping link) is moved aside (renamed with a
    // timestamp, never deleted), logged as an error, and the store starts empty. When it cannot
    // even be moved aside, or the data folder cannot be written (a file, a read-only folder, a
    // parent that cannot be created), that is logged once with its reason and saving is off.
    explicit PreferencesStore(std::filesystem::path dataDir);
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    static PreferencesStore& current();  // throws std::logic_error when there is none
    static PreferencesStore* currentOrNull();

    // The type of the entry a key holds (in the order of the stored variant), or none.
    enum class EntryType { Int, Float, String };
    std::optional<EntryType> typeOf(std::string_view key) const;
    // A reader found the file unusable (an entry it cannot read as its type): the file is moved
    // aside and logged as a damaged one is, and the store starts empty.
    void refuseFile(const std::string& reason);

    // A key that is missing, or holds another type, reads as the default.
    std::int32_t getInt(std::string_view key, std::int32_t defaultValue = 0) const;
    float getFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
    void setInt(std::string_view key, std::int32_t value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);
    bool hasKey(std::string_view key) const;
    void deleteKey(std::string_view key);
    void deleteAll();

    // Writes every entry to prefs.json (creating the data folder if needed). Throws
    // PreferencesError naming the file and the reason; the old file is then left as it was.
    // Does nothing while saving is off (see savingDisabled()). Waits for background saves first,
    // so an older record never lands over this one.
    void save();
    // The same write on the writer thread: the entries are taken now, the call returns at once.
    // Saves run in order; one still waiting is replaced by a newer one (each holds every entry).
    // A background save that failed is thrown (PreferencesError) by the first call to this,
    // save() or flushBackgroundSaves() after it failed (this very call, when the writer was
    // quick), always after the call's own save has been queued; the destructor waits for the
    // last one and logs its failure.
    void saveInBackground();
    // Waits until every background save asked for so far is on disk; throws the failure of one.
    void flushBackgroundSaves();
    // Saving was turned off at start, and why (already logged once).
    bool savingDisabled() const { return !saveRefusal_.empty(); }
    const std::string& savingDisabledReason() const { return saveRefusal_; }
    // True when entries changed since the last load or save.
    bool dirty() const { return dirty_; }

    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::filesystem::path& filePath() const { return file_; }
    // Where the last corrupt file was moved to (empty if none was).
    const std::filesystem::path& quarantinedFile() const { return quarantined_; }

    // Fault injection for tests: called at each step of a save ("written", "flushed", "renaming")
    // with the temporary file; a hook that throws stops the save there, as a crash would.
    using SaveProbe = std::function<void(std::string_view step, const std::filesystem::path& tempFile)>;
    void setSaveProbe(SaveProbe probe) { probe_ = std::move(probe); }

private:
    using Value = std::variant<std::int32_t, float, std::string>;
    void load();
    void quarantine(const std::string& reason);
    void disableSaving(const std::string& reason);
    void checkWritable();
    std::filesystem::path tempPath();
    std::string serialize() const;
    void writeFile(const std::string& text);  // throws PreferencesError
    void writerLoop();
    void throwBackgroundFailure();

    std::filesystem::path dataDir_;
    std::filesystem::path file_;
    std::filesystem::path quarantined_;
    std::string saveRefusal_;
    std::map<std::string, Value, std::less<>> entries_;
    bool dirty_ = false;
    SaveProbe probe_;

    // The writer thread and what it is handed; writeMutex_ keeps a foreground save and the
    // writer from writing at the same time.
    std::mutex writeMutex_;
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::optional<std::string> queued_;  // the next text to write
    bool writing_ = false;
    bool stopWriter_ = false;
    std::optional<std::string> backgroundFailure_;  // the reason of a failed background save
    std::thread writer_;
};

}  // namespace anvil
