#pragma once
// The journal of one replacement, kept in the installation folder while the files change: the
// targets of the run, in order, and whether each had an installed file (which then has a
// "<target>.upd-old" backup from its rename on). A run cut short (power cut, killed) leaves it
// behind; the next updater run, or dravix.exe at its start, repairs the folder from it: rolled
// back to the installed version, or, when the run had copied everything ("committed"), finished.

#include <string>
#include <vector>

namespace updater {

inline constexpr const wchar_t *kJournalName = L"dravix-update.journal";

struct JournalEntry {
    std::wstring rel;  // below the installation folder, "\" separated
    bool hadOriginal;  // an installed file was there (and is backed up before it is replaced)
};

// Written in full before the first rename: false when it could not be written to disk.
bool WriteUpdateJournal(const std::wstring &dst, const std::vector<JournalEntry> &entries);
// After the last copy, before the backups go: from here on a repair finishes the run.
bool CommitUpdateJournal(const std::wstring &dst);
void RemoveUpdateJournal(const std::wstring &dst);

enum class Repair {
    None,       // no journal: nothing was interrupted
    Finished,   // the run had copied everything: its backups are deleted
    RolledBack, // the installed version is back: backups moved back, new files deleted
    Incomplete, // some file could not be put right (each is logged); the journal stays
};

// Repairs the installation folder from a journal left there. A file that is in use (the running
// dravix.exe and its libraries) is moved aside to "<target>.upd-del" to make room, and deleted
// by a later repair. Every step is logged with UpdateLog.
Repair RepairInterruptedUpdate(const std::wstring &dst);

} // namespace updater
