// A file written as the run goes and put in its place at the end, by the table's rules.
#include "store/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace store {

namespace {

// The named hidden parts, for a signal handler to remove: a slot is written whole before it is
// marked used, and marked free before it is reused.
struct Unfinished {
    volatile sig_atomic_t used = 0;
    // Borrowed from the output's Place, never closed here: it has to stay open for as long as the
    // slot is used.
    int dir = -1;
    char name[NAME_MAX + 1] = {};
};
Unfinished g_unfinished[8];

int register_unfinished(int dir, const std::string& name) {
    // A name of exactly NAME_MAX bytes still fits, since the array has one more for the
    // terminating zero.
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < 8; ++i) {
        Unfinished& u = g_unfinished[i];
        if (u.used) continue;
        u.dir = dir;
        std::memcpy(u.name, name.c_str(), name.size() + 1);
        u.used = 1;
        return i;
    }
    return -1;
}

} // namespace

// Calls nothing but unlinkat, which a signal handler may call, and leaves the slots marked as they
// were.
void remove_unfinished_outputs() {
    for (Unfinished& u : g_unfinished)
        if (u.used) ::unlinkat(u.dir, u.name, 0);
}

OutputFile::~OutputFile() {
    // No descriptor means open() failed, or finish() or discard() already settled what becomes of
    // the part.
    if (fd_.get() < 0) return;
    if (part_ == Part::Visible && wrote_) {
        forget_temporary();
        return;
    }
    discard();
}

std::string OutputFile::part_path() const {
    // Through a link the part lies beside the target: if a.wav links to out/b.wav, this gives
    // out/b.wav.part, not a.wav.part.
    if (!place_.via_link) return path_ + ".part";
    std::string folder = place_.folder == "." ? std::string() : place_.folder + "/";
    return folder + place_.base + ".part";
}

bool OutputFile::fail(const std::string& why) {
    // The first reason wins: finish() after a failed open() still reports why the open failed.
    if (error_.empty()) error_ = why;
    return false;
}

void OutputFile::forget_temporary() {
    if (slot_ >= 0) g_unfinished[slot_].used = 0;
    slot_ = -1;
}

bool OutputFile::open(const std::string& path, Part part) {
    path_ = path;
    part_ = part;
    error_.clear();
    wrote_ = false;
    place_ = locate(path);
    if (!place_.error.empty()) return fail("cannot write " + path + ": " + place_.error);
    Standing old = standing(place_, false);
    if (!old.error.empty()) return fail("cannot write " + path + ": " + old.error);
    if (part == Part::Visible) {
        name_ = place_.base + ".part";
        fd_.reset(::openat(place_.dir.get(), name_.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd_.get() < 0) {
            // Saved before other calls can change errno. The name is cleared so that a later
            // discard() cannot remove a part this object did not make.
            int err = errno;
            name_.clear();
            if (err == EEXIST)
                return fail(part_path() + " is in the way (left by a run that did not end?)");
            return fail("cannot write " + path + ": " + folder_error(place_, err));
        }
        return true;
    }
    // When a file is being replaced, the part stays private to the user until put_in_place()
    // copies the old mode onto it.
    fd_.reset(open_new(place_, old.exists ? 0600 : 0666, name_));
    if (fd_.get() < 0) return fail("cannot write " + path + ": " + folder_error(place_, errno));
    if (!name_.empty()) slot_ = register_unfinished(place_.dir.get(), name_);
    return true;
}

bool OutputFile::finish() {
    if (fd_.get() < 0) return fail("cannot write " + path_ + ": it was not opened");
    const bool keep = part_ == Part::Visible;
    const std::string where =
        keep ? "cannot put " + part_path() + " in the place of " + path_ : "cannot write " + path_;
    Standing old = standing(place_, false);
    if (!old.error.empty()) {
        if (keep) {
            fd_.close();
            return fail(where + ": " + old.error);
        }
        discard();
        return fail(where + ": " + old.error);
    }
    // Moving fd_ out leaves it at -1, so the destructor then touches nothing. The slot is released
    // only afterwards, so a signal during the call still finds the named part.
    std::string error = put_in_place(system_write_ops(), place_, old, std::move(fd_), name_, keep);
    forget_temporary();
    if (!error.empty()) return fail(where + ": " + error);
    return true;
}

void OutputFile::discard() {
    fd_.close();
    // A part without a name needs no unlink: it vanished with the close.
    if (!name_.empty()) ::unlinkat(place_.dir.get(), name_.c_str(), 0);
    name_.clear();
    forget_temporary();
}

} // namespace store
