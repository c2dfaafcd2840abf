// The names and web addresses of the version box and the Help menu, read
// from kvshogi.conf beside the program ("key=value" lines, '#' comments).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct AppLinks {
  std::string publisherName;
  std::string developerName;
  std::string publisherUrl;
  std::string developerUrl;
  std::string matchServiceUrl;
};

// Unknown keys and malformed lines are skipped. An address is kept only when
// it is an http or https address without blanks or control characters.
AppLinks ParseAppLinks(std::string_view text);
AppLinks LoadAppLinks(const std::string& path);
bool IsWebAddress(std::string_view text);

// Opens a file or address with the desktop's default program (xdg-open,
// given it as its one argument). 0 when started; else the message to show.
// When xdg-open then finds no program to open it, `failed` is called with
// the message from the thread that waits for it.
std::optional<std::string> OpenWithShell(const std::string& target, bool is_file,
                                         std::function<void(const std::string&)> failed = {});
