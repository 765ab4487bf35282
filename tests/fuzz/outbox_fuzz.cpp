// Fuzz target: the analytics outbox file (outbox.db) as the game finds it at start, damaged or
// written by someone else. The input is the file; what follows a line "--wal--" in it is its
// journal (outbox.db-wal). The outbox is opened and used as the services do: an event is
// appended, the whole file checked, the rows owed to each service read, marked delivered,
// counted, trimmed and checkpointed. Whenever the file turns out damaged it is kept aside and a
// new outbox started, as the writer does. A folder that can hold a file always gets an outbox,
// every problem is a clear error, and the event handed over is never lost.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "services/outbox.h"
#include "tests/fuzz/scratch_dir.h"

namespace fs = std::filesystem;
using Korvel::Outbox;

namespace {

void Write(const fs::path& aFile, std::string_view aBytes) {
    std::ofstream(aFile, std::ios::binary | std::ios::trunc)
        .write(aBytes.data(), std::streamsize(aBytes.size()));
}

Korvel::ServiceEvent Handed() {
    Korvel::ServiceEvent e;
    e.name = "LevelCompleted";
    e.properties = {{"level", "12"}};
    e.designId = "LevelCompleted:level12";
    e.insertId = "handed-over";
    e.timeMs = 1766600000000;
    return e;
}

bool Holds(Outbox& aBox, unsigned aTarget) {
    int unreadable = 0;
    for (const auto& r : aBox.Pending(aTarget, 1000000, unreadable))
        if (r.event.insertId == "handed-over") return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& dir = fuzz::ScratchDir("outbox");
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path file = dir / Outbox::kFileName;
    const std::size_t cut = input.find("\n--wal--\n");
    Write(file, input.substr(0, cut));
    if (cut != std::string_view::npos) Write(dir / "outbox.db-wal", input.substr(cut + 9));

    Outbox::PrepareResult r = Outbox::Prepare(file);
    if (!r.outbox) std::abort();
    if (!r.quarantinedTo.empty() && r.error.empty()) std::abort();  // set aside without saying why
    std::unique_ptr<Outbox> box = std::move(r.outbox);
    bool appended = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 3) std::abort();  // a new outbox keeps being damaged
        try {
            if (!appended) {
                box->Append({Handed()});
                appended = true;
            }
            const std::string problem = box->CheckDeep();
            if (!problem.empty()) throw Outbox::Damaged(problem);
            if (!Holds(*box, Korvel::kTargetAmplitude) || !Holds(*box, Korvel::kTargetGameAnalytics))
                std::abort();  // the event handed over is lost
            int unreadable = 0;
            std::vector<std::int64_t> ids;
            for (const auto& row : box->Pending(Korvel::kTargetAmplitude, 50, unreadable))
                ids.push_back(row.id);
            box->MarkDone(Korvel::kTargetAmplitude, ids);
            (void)box->Count();
            (void)box->CountUpperBound();
            box->DropOldest(1000000);
            box->Checkpoint();
            break;
        } catch (const Outbox::Damaged& e) {
            box.reset();
            Outbox::PrepareResult again = Outbox::Replace(file, e.what());

            if (!again.outbox || again.quarantinedTo.empty()) std::abort();
            box = std::move(again.outbox);
            // Stored before the damage showed: the writer keeps such events until the file has
            // passed the full check, and stores again those the new outbox did not carry over
            // (writes into a damaged file can land on a damaged page).
            if (appended) {
                const auto newest = box->NewestInsertIds(1);
                if (newest.empty() || newest[0] != "handed-over") appended = false;
            }
        }
    }
    return 0;
}
