/*
 * Turns "key=value" text into names and checked web addresses, and hands a file or address to
 * xdg-open. IsWebAddress is the shared gate: ParseAppLinks drops addresses that fail it, and
 * OpenWithShell starts nothing for them. Failures found before or at the start come back as the
 * return value, while those xdg-open reports on exit reach the callback later, from a detached
 * thread.
 */
#include "app/links.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr char kTextNoResources[] = "メモリなどのリソースが不足しています";
constexpr char kTextNotFound[] = "指定されたパス、またはファイル名が存在しません。";
constexpr char kTextBrowserError[] = "ブラウザを起動する際にエラーが発生しました。";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool IsWebAddress(std::string_view text) {
  std::size_t scheme = 0;
  if (text.rfind("https://", 0) == 0) {
    scheme = 8;
  } else if (text.rfind("http://", 0) == 0) {
    scheme = 7;
  } else {
    return false;
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return text.size() > scheme;
}

AppLinks ParseAppLinks(std::string_view text) {
  AppLinks links;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // The first '=' splits the line, so a value such as an address with "?id=5" keeps its own '='.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string value(Trim(line.substr(eq + 1)));
    const bool address = IsWebAddress(value);
    if (key == "publisher_name") links.publisherName = value;
    if (key == "developer_name") links.developerName = value;
    if (key == "publisher_url" && address) links.publisherUrl = value;
    if (key == "developer_url" && address) links.developerUrl = value;
    if (key == "match_service_url" && address) links.matchServiceUrl = value;
  }
  return links;
}

AppLinks LoadAppLinks(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseAppLinks(text.str());
}

std::optional<std::string> OpenWithShell(const std::string& target, bool is_file,
                                         std::function<void(const std::string&)> failed) {
  // A leading '-' would be read by xdg-open as an option, not as something to open.
  if (target.empty() || target.front() == '-') return std::string(kTextNotFound);
  if (is_file) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string(kTextNotFound);
  } else if (!IsWebAddress(target)) {
    return std::string(kTextBrowserError);
  }
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (error == ENOMEM || error == EAGAIN) return std::string(kTextNoResources);
  if (error != 0) return std::string(kTextBrowserError);
  // Collect the child when it ends; the desktop program outlives it.
  std::thread([pid, failed = std::move(failed)] {
    int status = 0;
    // A signal can interrupt the wait with EINTR; without the retry the status would be read
    // before the child ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // xdg-open answers 2 for a file that is not there, 3 or 4 when no
    // program could open it.
    if (!failed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
    failed(WIFEXITED(status) && WEXITSTATUS(status) == 2 ? kTextNotFound : kTextBrowserError);
  }).detach();
  return std::nullopt;
}
