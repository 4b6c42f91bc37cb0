// Helper processes: a program of ours started with one end of a socket pair as its only open
// descriptor, records exchanged over that socket (SOCK_SEQPACKET: one send is one record, never
// split or merged) with at most one descriptor riding along, and the helper's own side: dying with
// its parent, dropping inherited descriptors, bounding its memory, and running each piece of work
// in a forked child so that a crash there ends only the child.
//
//   // the application
//   Result<platform::HelperProcess> helper = platform::HelperProcess::start(program);
//   VT_TRY(platform::send_record(helper->socket(), request));
//   Result<platform::Received> answer = platform::receive_record(helper->socket(), 65536, deadline);
//   if (answer && answer->status == platform::Received::Status::timed_out) helper->kill_and_wait();
//
//   // the helper (its socket is descriptor 3, its parent's pid is its first argument)
//   VT_TRY(platform::become_helper(parent, platform::HELPER_SOCKET));
//   platform::ProcessEnd end = platform::run_forked([&] { serve(request); });
//   // or a child forked before the request comes, which then receives it itself:
//   std::optional<pid_t> child = platform::start_forked([&] { serve_next(); });
//   platform::ProcessEnd end = platform::wait_forked(*child);
#pragma once

#include "vt_photo_core/base/error.hpp"
#include "vt_photo_core/platform/sys.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt_photo_core::platform {

// The helper's end of the socket pair, in the helper.
inline constexpr int HELPER_SOCKET = 3;

// How a process ended: its exit code, or the signal that killed it.
struct ProcessEnd {
    std::optional<int> exit_code;
    std::optional<int> signal;
};

// A started helper. The destructor closes the socket, kills the helper and reaps it. Move-only.
class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(HelperProcess&& other) noexcept;
    HelperProcess& operator=(HelperProcess&& other) noexcept;
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts `program` with our pid as its one argument and its end of a fresh socket pair as
    // descriptor 3; nothing else is inherited on purpose (every descriptor of ours is O_CLOEXEC,
    // and the helper closes what a library may have left open). Signal mask and dispositions are
    // reset to the defaults in the helper. Its environment is ours with `environment` ("NAME=value"
    // texts) in front, taking the place of the same names of ours.
    static Result<HelperProcess> start(const std::filesystem::path& program,
                                       const std::vector<std::string>& environment = {});

    pid_t pid() const { return pid_; }
    int socket() const { return socket_.fd(); }

    // SIGKILL, then reap. Safe to call on a helper that has ended already.
    ProcessEnd kill_and_wait();
    // Reaps a helper that is ending by itself (its socket closed).
    ProcessEnd wait();
    // In a forked copy of the process that started the helper: closes this copy of the socket
    // and forgets the helper, which belongs to the original.
    void abandon();

private:
    HelperProcess(pid_t pid, File socket) : pid_(pid), socket_(std::move(socket)) {}
    pid_t pid_ = -1;
    File socket_;
};

// One received record.
struct Received {
    enum class Status { record, closed, timed_out };
    Status status = Status::closed;
    std::string bytes;
    File descriptor;  // the descriptor that came with the record, when one did
};

// Sends one record, with a descriptor when `fd` ≥ 0. Never raises SIGPIPE.
Result<void> send_record(int socket, std::string_view bytes, int fd = -1);
// Waits for one record of at most `max_bytes` until the deadline (none: for ever; one already
// past: a record already there is still taken). A longer
// record, more than one descriptor or a cut control message is an error (descriptors that came
// are closed). Received descriptors have O_CLOEXEC.
Result<Received> receive_record(int socket, std::size_t max_bytes,
                                std::optional<std::chrono::steady_clock::time_point> deadline);

// The folder of this program's executable file; none when it cannot be told (no path, or one
// without a folder).
std::optional<std::filesystem::path> executable_folder();

// Whether the path names a file this process may run.
bool is_executable_file(const std::filesystem::path& path);

// The helper's first step: SIGKILL when the thread that started it ends (and an end at once when
// that already happened: the parent is not `parent` any more), no new privileges, and every
// descriptor above `keep` closed.
Result<void> become_helper(pid_t parent, int keep);
// RLIMIT_AS of the calling process (and the children it forks).
Result<void> limit_address_space(std::uint64_t bytes);
// No core files from this process: a crash on a damaged file is expected here.
void forbid_core_files();
// Runs `work` in a forked child that dies with this process; the child ends with _exit(0) when
// `work` returns. Answers how the child ended (exit code 127 when fork itself failed).
ProcessEnd run_forked(const std::function<void()>& work);
// The two halves of run_forked, for a child forked ahead of its work (it waits for the work
// itself): the child's pid, or none when fork failed; then how it ended.
std::optional<pid_t> start_forked(const std::function<void()>& work);
ProcessEnd wait_forked(pid_t child);
// Makes the next `bytes` of allocations of this process cheap: the heap keeps what it is given
// (allocations up to 32 MiB come from it, and nothing is handed back), and that much of it is
// faulted in now by one call (MADV_POPULATE_WRITE) instead of one fault per page later. For a
// child forked ahead, while it waits: a fresh process otherwise pays a fault for every page.
void prepare_heap(std::size_t bytes);
// Maps now every page of the loaded program or library that holds `address` (its code and
// constant data; its writable data copied from the parent as a write would), by one call per
// segment instead of one fault per page later. For a child forked ahead, while it waits: a forked
// process starts without page tables for the code it shares with its parent.
void prefault_loaded_object(const void* address);

}  // namespace vt_photo_core::platform
