#include "ChildLists.h"

#include "LinuxProc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trevlin {

namespace {

// A task folder links to itself, to its parent and once per thread.
constexpr nlink_t kEndedLinks = 2, kOneThreadLinks = 3;

}  // namespace

ChildLists::~ChildLists() {
    for (auto& [pid, k] : kept_) {
        ::close(k.taskFd);
        ::close(k.childrenFd);
    }
}

size_t ChildLists::keptCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return kept_.size();
}

void ChildLists::forget(std::unordered_map<Pid, Kept>::iterator it) {
    ::close(it->second.taskFd);
    ::close(it->second.childrenFd);
    kept_.erase(it);
}

void ChildLists::sweep() {
    const auto now = std::chrono::steady_clock::now();
    if (now < nextSweep_) return;
    nextSweep_ = now + unusedFor_;
    for (auto it = kept_.begin(); it != kept_.end();) {
        auto next = std::next(it);
        if (!it->second.asked)
            forget(it);
        else
            it->second.asked = false;
        it = next;
    }
}

std::optional<std::vector<Pid>> ChildLists::byPath(Pid pid) {
    struct stat st{};
    if (::stat((procRoot_ + "/" + std::to_string(pid) + "/task/").c_str(), &st) != 0) return std::nullopt;
    return byPath(pid, st.st_nlink);
}

std::optional<std::vector<Pid>> ChildLists::byPath(Pid pid, nlink_t taskLinks) {
    const std::string task = procRoot_ + "/" + std::to_string(pid) + "/task/";
    // Most of a build runs one thread: its list is read without listing
    // its threads.
    const std::vector<Pid> tids = taskLinks == kOneThreadLinks ? std::vector<Pid>{pid} : linux::listNumericEntries(task);
    std::vector<Pid> out;
    bool read = false;
    for (Pid tid : tids) {
        auto text = linux::readKernelList(task + std::to_string(tid) + "/children");
        if (!text) continue;
        read = true;
        out = linux::parsePidList(*text, std::move(out));
    }
    if (!read) return std::nullopt;
    return out;
}

std::optional<std::vector<Pid>> ChildLists::of(Pid pid) {
    if (pid <= 0) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    sweep();
    auto it = kept_.find(pid);
    if (it == kept_.end()) {
        if (kept_.size() >= kMostKept) return byPath(pid);
        const std::string task = procRoot_ + "/" + std::to_string(pid) + "/task";
        Kept k;
        k.taskFd = ::open(task.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (k.taskFd < 0) return std::nullopt;
        // Opened below the kept folder: the pid cannot change hands between the two.
        const std::string children = std::to_string(pid) + "/children";
        k.childrenFd = ::openat(k.taskFd, children.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (k.childrenFd < 0) {
            ::close(k.taskFd);
            return std::nullopt;
        }
        it = kept_.emplace(pid, k).first;
    }
    it->second.asked = true;
    struct stat st{};
    if (::fstat(it->second.taskFd, &st) != 0 || st.st_nlink <= kEndedLinks) {
        forget(it);
        return std::nullopt;
    }
    // A process of several threads lists each thread's children apart;
    // those are read by path (threads come and go).
    if (st.st_nlink != kOneThreadLinks) return byPath(pid, st.st_nlink);
    auto text = linux::readKernelList(it->second.childrenFd);
    if (!text) {
        forget(it);
        return std::nullopt;
    }
    return linux::parsePidList(*text);
}

}  // namespace trevlin
