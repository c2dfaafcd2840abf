/*
 * Keeps one process per user with a non-blocking flock and lets later starts hand their file list
 * to the holder over a Unix stream socket. The holder calls Acquire, then Listen, whose thread
 * runs Serve: accept, read to the end, decode, answer ok, call back. A later start's Acquire finds
 * the lock taken, connects, sends, closes its writing side and waits for that ok. Holding the lock
 * is what entitles a process to replace or remove the socket file, so the channel is closed before
 * the lock is given up.
 */
#include "platform/instance/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace kvs::platform {
namespace {

constexpr char kRequestTag[] = "KVSRAISE";
constexpr std::size_t kMaxRequest = 64 * 1024;
constexpr int kReadTimeoutMs = 2000;

// A folder of this user that nobody else may enter; made when missing.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link planted under this name fails the directory
  // test. A mode of 0750 fails too: 0750 & 077 is 050.
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // One byte must stay free for the terminating NUL that the memset left behind.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; otherwise SIGPIPE could end
    // the program.
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes; nullopt on an error, a stall or too much.
std::optional<std::string> ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout covers each wait for data, not the whole transfer.
    int ready = poll(&p, 1, kReadTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxRequest) return std::nullopt;
  }
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseMs(int ms) {
  timespec rest{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep writes the time left into rest, so an interrupted pause resumes instead of starting
  // over.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<std::string> InstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime != nullptr && runtime[0] == '/') {
    folder = std::string(runtime) + "/kvshogi";
  } else {
    const char* temp = std::getenv("TMPDIR");
    folder = (temp != nullptr && temp[0] != '\0') ? temp : "/tmp";
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // The user id keeps users apart in a shared folder: TMPDIR "/var/tmp/" and uid 1000 give
    // "/var/tmp/kvshogi-1000".
    folder += "/kvshogi-" + std::to_string(geteuid());
  }
  if (!PrivateFolder(folder)) return std::nullopt;
  return folder;
}

// The tag with its NUL takes 9 bytes and each file adds its length plus one, so "/a" and "/b" make
// 15 bytes.
std::string EncodeInstanceRequest(const InstanceRequest& request) {
  std::string text(kRequestTag, sizeof kRequestTag);  // with its NUL
  for (const std::string& file : request.files) {
    text += file;
    text += '\0';
  }
  return text;
}

std::optional<InstanceRequest> DecodeInstanceRequest(const std::string& text) {
  const std::size_t tag = sizeof kRequestTag;
  if (text.size() < tag || text.compare(0, tag, std::string(kRequestTag, tag)) != 0) {
    return std::nullopt;
  }
  InstanceRequest request;
  std::size_t at = tag;
  while (at < text.size()) {
    std::size_t end = text.find('\0', at);
    // A name without its NUL means a truncated request, and an empty name is refused as well. The
    // tag alone is valid and gives an empty file list.
    if (end == std::string::npos || end == at) return std::nullopt;
    request.files.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return request;
}

struct SingleInstance::Worker {
  std::thread thread;
};

SingleInstance::SingleInstance(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

// Defined below Worker because unique_ptr needs the complete type to delete it. Release joins the
// thread first; destroying a joinable std::thread would terminate the program.
SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Start SingleInstance::Acquire(const InstanceRequest& request) {
  // A flock belongs to the open file, not the process: opening the lock file again here would make
  // the holder look busy to itself.
  if (lock_fd_ >= 0) return Start::kFirst;
  if (!PrivateFolder(folder_)) return Start::kFailed;
  const std::string lock_path = folder_ + "/" + name_ + ".lock";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Start::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = fd;
    return Start::kFirst;
  }
  // errno is read before close, which may overwrite it.
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  if (!busy) return Start::kFailed;

  sockaddr_un address;
  if (!FillAddress(folder_ + "/" + name_ + ".sock", address)) return Start::kStarting;
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return Start::kStarting;
  // From here on a failure stays kStarting, which AcquireWaiting takes as a reason to try again.
  Start result = Start::kStarting;
  if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      WriteAll(sock, EncodeInstanceRequest(request))) {
    // The holder reads until end of stream, so without this half-close it would stall until its
    // timeout and drop the request.
    shutdown(sock, SHUT_WR);
    // The first answers once it has taken the request.
    std::optional<std::string> answer = ReadAll(sock);
    if (answer && *answer == "ok") result = Start::kForwarded;
  }
  close(sock);
  return result;
}

SingleInstance::Start SingleInstance::AcquireWaiting(const InstanceRequest& request, int patience_ms,
                                                     int pause_ms, const std::function<void()>& on_wait) {
  const int64_t deadline = MonotonicMs() + patience_ms;
  for (;;) {
    const Start start = Acquire(request);
    // The deadline is tested after an attempt, so even zero patience gives one try. With 250 ms
    // patience and 100 ms pauses, quick attempts fall at about 0, 100, 200 and 300 ms.
    if (start != Start::kStarting || MonotonicMs() >= deadline) return start;
    if (on_wait) on_wait();
    PauseMs(pause_ms);
  }
}

bool SingleInstance::Listen(std::function<void(const InstanceRequest&)> on_request) {
  if (lock_fd_ < 0 || listen_fd_ >= 0) return false;
  sockaddr_un address;
  const std::string path = folder_ + "/" + name_ + ".sock";
  if (!FillAddress(path, address)) return false;
  // A channel left by a run that ended without closing it: we hold the lock,
  // so nobody serves it.
  unlink(path.c_str());
  int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(sock, 4) != 0 || pipe2(wake_fd_, O_CLOEXEC) != 0) {
    close(sock);
    unlink(path.c_str());
    return false;
  }
  // The descriptor and callback are set before the thread starts, since Serve reads both without a
  // lock.
  listen_fd_ = sock;
  on_request_ = std::move(on_request);
  worker_ = std::make_unique<Worker>();
  worker_->thread = std::thread([this] { Serve(); });
  return true;
}

void SingleInstance::Serve() {
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    int ready = poll(p, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The wake pipe is tested before accepting, so a stop takes precedence over connections still
    // queued.
    if (ready < 0 || (p[1].revents != 0)) return;
    int peer = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    // Only this user's processes may ask.
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid()) {
      std::optional<std::string> text = ReadAll(peer);
      std::optional<InstanceRequest> request;
      if (text) request = DecodeInstanceRequest(*text);
      if (request) {
        // The requester reads until the peer is closed below, so on_request_ must return within
        // kReadTimeoutMs for the start to count as forwarded.
        WriteAll(peer, "ok");
        if (on_request_) on_request_(*request);
      }
    }
    close(peer);
  }
}

void SingleInstance::StopListening() {
  if (listen_fd_ < 0) return;
  const char wake = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_[1], &wake, 1);
  // The join comes before the closes because Serve still polls these descriptors. on_request_ must
  // not call this: it runs on the very thread being joined.
  if (worker_ && worker_->thread.joinable()) worker_->thread.join();
  worker_.reset();
  close(listen_fd_);
  listen_fd_ = -1;
  close(wake_fd_[0]);
  close(wake_fd_[1]);
  wake_fd_[0] = wake_fd_[1] = -1;
  unlink((folder_ + "/" + name_ + ".sock").c_str());
}

void SingleInstance::Release() {
  StopListening();
  if (lock_fd_ >= 0) {
    close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace kvs::platform
