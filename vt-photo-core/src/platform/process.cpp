/*
 * Starts and ends child processes, exchanges records with them over a socket, and prepares a
 * process's limits and memory. HelperProcess::start() spawns a program with one end of a socket
 * pair; send_record() and receive_record() carry bytes and at most one descriptor over such a
 * socket. become_helper() is the child's side, tying its life to the parent's. The forked variants
 * run a function in a copy of this process instead. Both kinds of child are collected through
 * reap(). The remaining functions fault in heap and library pages ahead of use.
 */
#include "vt_photo_core/platform/process.hpp"

#include "vt_photo_core/base/text.hpp"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace vt_photo_core::platform {

namespace {

// A normal exit fills only exit_code and a fatal signal only signal.
ProcessEnd end_of(int status) {
    ProcessEnd end;
    if (WIFEXITED(status)) end.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

ProcessEnd reap(pid_t pid) {
    int status = 0;
    pid_t got;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got != pid) return {};  // reaped elsewhere (SIGCHLD ignored): how it ended is unknown
    return end_of(status);
}

// Destroys the spawn structures on every return from start(). Copying is deleted because a copy
// would destroy them twice.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

}  // namespace

// A helper is killed with its owner unless wait(), kill_and_wait() or abandon() has already
// cleared pid_.
HelperProcess::~HelperProcess() {
    if (pid_ > 0) kill_and_wait();
}

HelperProcess::HelperProcess(HelperProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), socket_(std::move(other.socket_)) {}

HelperProcess& HelperProcess::operator=(HelperProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) kill_and_wait();
        pid_ = std::exchange(other.pid_, -1);
        socket_ = std::move(other.socket_);
    }
    return *this;
}

Result<HelperProcess> HelperProcess::start(const std::filesystem::path& program,
                                           const std::vector<std::string>& environment) {
    int ends[2];
    // SOCK_SEQPACKET keeps record boundaries: one sendmsg arrives as one recvmsg.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return make_error("{}: socketpair: {}", path_text(program), errno_text(errno));
    File ours(ends[0], program);
    // The helper's end goes to descriptor 3; duplicated above it first, so that dup2 always makes
    // a new descriptor without O_CLOEXEC even when the pair's end happens to be 3.
    const int high = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    const int error = errno;
    ::close(ends[1]);
    if (high < 0) return make_error("{}: {}", path_text(program), errno_text(error));
    File theirs(high, program);

    SpawnSetup setup;
    ::posix_spawn_file_actions_adddup2(&setup.actions, theirs.fd(), HELPER_SOCKET);
    // Blocked and ignored signals would otherwise be inherited across exec; the helper starts with
    // none blocked and all at their default action.
    sigset_t signals;
    sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program_text = program.string();
    // Becomes the program's first argument, the pid that become_helper() needs to compare with
    // getppid().
    const std::string parent = std::to_string(::getpid());
    char* arguments[] = {const_cast<char*>(program_text.c_str()), const_cast<char*>(parent.c_str()), nullptr};
    // Holds pointers into environment and environ, so those strings must stay unchanged until
    // posix_spawn returns.
    std::vector<char*> variables;
    for (const std::string& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string_view name(*inherited, std::strcspn(*inherited, "="));
        // The whole name must match: a given "LANG=C" replaces an inherited LANG, while LANGUAGE
        // is longer than the entry and LAN is followed by 'G' instead of '=', so both are kept.
        const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& variable) {
            return variable.size() > name.size() && variable.compare(0, name.size(), name) == 0 &&
                   variable[name.size()] == '=';
        });
        if (!replaced) variables.push_back(*inherited);
    }
    variables.push_back(nullptr);
    pid_t pid = -1;
    const int status =
        ::posix_spawn(&pid, program_text.c_str(), &setup.actions, &setup.attributes, arguments, variables.data());
    // posix_spawn returns the error number instead of setting errno.
    if (status != 0) return make_error("{}: {}", path_text(program), errno_text(status));
    return HelperProcess(pid, std::move(ours));
}

ProcessEnd HelperProcess::kill_and_wait() {
    socket_.close();
    // Without this check, kill() with -1 would signal every process this one may signal.
    if (pid_ <= 0) return {};
    ::kill(pid_, SIGKILL);
    const ProcessEnd end = reap(pid_);
    pid_ = -1;
    return end;
}

ProcessEnd HelperProcess::wait() {
    // Closed before waiting, so a helper that reads until its peer closes can finish; otherwise
    // both sides could wait for each other.
    socket_.close();
    if (pid_ <= 0) return {};
    const ProcessEnd end = reap(pid_);
    pid_ = -1;
    return end;
}

// Gives up the pid without killing or reaping, so the helper may run on and its end is not
// collected here.
void HelperProcess::abandon() {
    socket_.close();
    pid_ = -1;
}

// Sends bytes as one record; a negative fd means that no descriptor goes along.
Result<void> send_record(int socket, std::string_view bytes, int fd) {
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could
        // end this process.
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return Error(errno_text(errno));
    if (static_cast<std::size_t>(sent) != bytes.size()) return Error("the record was cut short");
    return {};
}

// Waits for one record, without limit if there is no deadline. A closed peer and a passed deadline
// are reported through status, not as errors.
Result<Received> receive_record(int socket, std::size_t max_bytes,
                                std::optional<std::chrono::steady_clock::time_point> deadline) {
    Received received;
    for (;;) {
        // A deadline already past still looks once: a record that is there is taken.
        int wait_ms = -1;
        if (deadline) {
            // Rounded up so that 0.4 ms left waits 1 ms instead of spinning with 0. A past
            // deadline clamps to 0, and one too far off for an int is waited for in several
            // rounds.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
        }
        pollfd watch{socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Error(errno_text(errno));
        if (ready > 0) break;
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            received.status = Received::Status::timed_out;
            return received;
        }
    }
    received.bytes.resize(max_bytes + 1);
    iovec part{received.bytes.data(), received.bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for four descriptors, so a record with two to four is received in full and refused by
    // count; more of them set MSG_CTRUNC.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    // A peer that ended with records still unread in its queue resets the connection instead of
    // closing it: for the reader both mean the other end has gone.
    if (got < 0 && errno == ECONNRESET) return received;
    if (got < 0) return Error(errno_text(errno));

    // Each received descriptor gets an owner before the checks below, so refusing the record does
    // not lose track of it.
    std::vector<File> descriptors;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: for two descriptors it is CMSG_LEN(0) + 8, which gives
        // 2.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            descriptors.emplace_back(fd, "received descriptor");
        }
    }
    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) return Error("the record is longer than allowed");
    if (descriptors.size() > 1) return Error("the record carries more than one descriptor");
    // An empty record without a descriptor also reads as 0 bytes and is taken for a close.
    if (got == 0 && descriptors.empty()) return received;  // the other end closed
    received.status = Received::Status::record;
    received.bytes.resize(static_cast<std::size_t>(got));
    if (!descriptors.empty()) received.descriptor = std::move(descriptors.front());
    return received;
}

Result<void> become_helper(pid_t parent, int keep) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return Error(errno_text(errno));
    // The parent may have gone before the line above: then nobody would ever send the signal.
    if (::getppid() != parent) return Error("the parent has gone");
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Error(errno_text(errno));
    // Closes everything above keep: with keep at 3, descriptors 0 to 3 stay open.
    if (::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0) != 0) return Error(errno_text(errno));
    return {};
}

Result<void> limit_address_space(std::uint64_t bytes) {
    // The hard limit is lowered too, so an unprivileged process cannot raise it again.
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return Error(errno_text(errno));
    return {};
}

void forbid_core_files() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

// Returns the child's pid, to be collected with wait_forked(), or nothing if fork fails. Linux
// ties the death signal to the forking thread, so that thread has to outlive the child.
std::optional<pid_t> start_forked(const std::function<void()>& work) {
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // The parent check comes after prctl to catch a parent that ended in between. _exit skips
        // the exit handlers and stdio buffers copied from the parent.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(126);
        work();
        ::_exit(0);
    }
    return child;
}

ProcessEnd wait_forked(pid_t child) { return reap(child); }

// Raises the thresholds so that blocks below 32 MiB come from the heap and freed memory stays
// there, then optionally faults in that many bytes.
void prepare_heap(std::size_t bytes) {
    constexpr int largest_from_heap = 32 << 20;  // glibc takes no larger threshold
    ::mallopt(M_MMAP_THRESHOLD, largest_from_heap);
    ::mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    if (bytes == 0) return;
    void* block = std::malloc(bytes);
    if (!block) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded inwards to whole pages inside the block. With 4096-byte pages, a block at 0x1010 of
    // 0x3000 bytes gives 0x2000 to 0x4000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(page - 1);
    // Faulted in while the block is ours; freed, it stays in the heap for what comes next.
#ifdef MADV_POPULATE_WRITE
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
    std::free(block);
}

namespace {

bool holds(const dl_phdr_info& info, std::uintptr_t address) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
        // Subtracting first avoids an overflow in begin + p_memsz.
        if (address >= begin && address - begin < segment.p_memsz) return true;
    }
    return false;
}

void populate(std::uintptr_t begin, std::uintptr_t end, int advice) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounded outwards, since madvise needs a page-aligned start: 0x1234 to 0x2100 becomes 0x1000
    // to 0x3000. If the advice fails, the pages simply fault in at first use.
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

void prefault(const dl_phdr_info& info) {
#if defined(MADV_POPULATE_READ) && defined(MADV_POPULATE_WRITE)
    // The part of the writable segment that is read-only after relocation cannot take a write.
    std::uintptr_t relro_end = 0;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i)
        if (info.dlpi_phdr[i].p_type == PT_GNU_RELRO)
            relro_end = info.dlpi_addr + info.dlpi_phdr[i].p_vaddr + info.dlpi_phdr[i].p_memsz;
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info.dlpi_addr + segment.p_vaddr;
        const std::uintptr_t end = begin + segment.p_memsz;
        if (!(segment.p_flags & PF_W)) {
            populate(begin, end, MADV_POPULATE_READ);
            continue;
        }
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        // Without a RELRO segment relro_end is 0 and max picks begin. Populating the rest for
        // writing makes the private copies now instead of at the first store.
        const std::uintptr_t writable = std::max(begin, (relro_end + page - 1) & ~(page - 1));
        populate(begin, writable, MADV_POPULATE_READ);
        populate(writable, end, MADV_POPULATE_WRITE);
    }
#else
    (void)info;
#endif
}

}  // namespace

void prefault_loaded_object(const void* address) {
    auto wanted = reinterpret_cast<std::uintptr_t>(address);
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            // Returning 0 moves on to the next loaded object and 1 stops the walk. An address in
            // no object leaves everything untouched.
            if (!holds(*info, *static_cast<const std::uintptr_t*>(data))) return 0;
            prefault(*info);
            return 1;
        },
        &wanted);
}

ProcessEnd run_forked(const std::function<void()>& work) {
    const std::optional<pid_t> child = start_forked(work);
    // A failed fork is reported as exit code 127, as if a child had ended with it.
    if (!child) return ProcessEnd{127, std::nullopt};
    return reap(*child);
}

std::optional<std::filesystem::path> executable_folder() {
    std::error_code error;
    // The error_code overload makes an unreadable link an empty result instead of an exception.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.has_parent_path()) return std::nullopt;
    return self.parent_path();
}

bool is_executable_file(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace vt_photo_core::platform
