/*
 * Moves the settings block between memory and the profile store. Load reads the machine-wide
 * entries first, because the user name found there selects the section that LoadUser reads next.
 * WriteUser mirrors LoadUser entry by entry, and Save and SaveUser add the flush that WriteUser
 * leaves out. Most numbers are kept as stored; the switches, the mate heap size and the
 * certificates are normalised on the way in. The certificate helpers turn the earned slots into
 * checked text and back, and the dates travel in a separate entry.
 */
#include "app/app_settings.h"

#include <cstdio>

#include "platform/charset.h"
#include "platform/number_text.h"
#include "platform/paths.h"
#include "platform/system_memory.h"
#include "platform/user_folders.h"

namespace {

constexpr char kMachineSection[] = "User";

// Integrity scheme of the "Certificate" text. Character k (0, 1, 2) carries
// the earned flags of slots 6k .. 6k+5 as bits 0 .. 5 (the third one's bits
// 4 and 5 carry nothing and are 0), exclusive-ored with kFlagMask[k], and is
// written as '0' plus that six-bit value. The check number is a running
// hash of the three characters: h starts at 5381, then for character k,
// h = (h * 33 + value * 7 + k + 1) mod 999983. It guards against casual edits
// of the file, nothing more.
constexpr int kFlagMask[3] = {0x2D, 0x16, 0x3B};

// Reads three characters without a length test, so the caller must supply at least three. With no
// slot earned the values are 45, 22 and 59, and h runs 177889, 870578, 729966.
int CertificateCheck(std::string_view chars) {
  int64_t h = 5381;
  for (int k = 0; k < 3; ++k) {
    const int value = static_cast<unsigned char>(chars[k]) - '0';
    h = (h * 33 + value * 7 + k + 1) % 999983;
  }
  return static_cast<int>(h);
}

// Finds the users list separator from `from`, which is at a character's
// start; a '\' that ends a double-byte character does not start one.
size_t FindSeparator(std::string_view text, size_t from) {
  const std::string_view sep = AppSettings::UsersListSeparator;
  size_t i = from;
  while (i < text.size()) {
    if (text.compare(i, sep.size(), sep) == 0) return i;
    // The second byte of a CP932 character can equal '\', so stepping by whole characters keeps it
    // from being taken for the start of a separator. A lead byte at the very end has no partner
    // and counts as one, which keeps i within the text.
    i += kvs::platform::IsCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()
             ? 2
             : 1;
  }
  return std::string_view::npos;
}

int Bool(int value) { return value != 0 ? 1 : 0; }

// Handed to the constructor as a callback, so the folder is worked out only when LoadUser finds
// none stored.
std::string DefaultRecordFolderText() {
  return kvs::platform::Utf8ToCp932(
      kvs::platform::DefaultRecordFolder(kvs::platform::InstallFolder()));
}

}  // namespace

std::string CertificateText(const int (&slots)[AppSettings::kCertificateSlots]) {
  std::string chars;
  for (int k = 0; k < 3; ++k) {
    int bits = 0;
    for (int i = 0; i < 6; ++i) {
      const int slot = k * 6 + i;
      // The third character's loop reaches slots 16 and 17, past the end of the array; the bound
      // test keeps them from being read.
      if (slot < AppSettings::kCertificateSlots && slots[slot] != 0) bits |= 1 << i;
    }
    chars += static_cast<char>('0' + (bits ^ kFlagMask[k]));
  }
  // The check number stays below 999983, so six digits and the terminator fit easily. A block with
  // nothing earned gives "]Fk729966".
  char check[16];
  std::snprintf(check, sizeof check, "%d", CertificateCheck(chars));
  return chars + check;
}

std::optional<std::vector<bool>> CertificateFlags(std::string_view text) {
  // This has to come first: both the loop below and CertificateCheck index three characters, and
  // at least one digit of the check number must follow them.
  if (text.size() <= 3) return std::nullopt;
  for (int k = 0; k < 3; ++k) {
    const int value = static_cast<unsigned char>(text[k]) - '0';
    if (value < 0 || value > 63) return std::nullopt;
  }
  const std::optional<int32_t> check = kvs::platform::ParseInt32(text.substr(3));
  if (!check || *check != CertificateCheck(text)) return std::nullopt;
  std::vector<bool> flags(AppSettings::kCertificateSlots);
  for (int slot = 0; slot < AppSettings::kCertificateSlots; ++slot) {
    // The same exclusive-or that masked the bits removes the mask. Slot 7, for example, is bit 1
    // of the second character.
    const int value = (static_cast<unsigned char>(text[slot / 6]) - '0') ^ kFlagMask[slot / 6];
    flags[slot] = (value >> (slot % 6)) & 1;
  }
  return flags;
}

AppSettings::AppSettings(kvs::platform::SettingsStore* store)
    : physicalMemory(kvs::platform::PhysicalMemoryBytes),
      defaultKifuFolder(DefaultRecordFolderText),
      store_(store) {}

// Loading, writing and deleting all build the section name here, so they agree on where a user's
// values live.
std::string AppSettings::UserSection(std::string_view name) {
  return std::string(kMachineSection) + "\\" + kvs::platform::SettingsKeyWord(name);
}

// The separator goes before each name, not just between names: A and B become "\@\A\@\B". That
// keeps an empty list distinct from a list holding one unnamed user, which is a lone separator.
std::string AppSettings::UsersListText(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& name : list) {
    text += UsersListSeparator;
    text += name;
  }
  return text;
}

std::vector<std::string> AppSettings::ParseUsersList(std::string_view text) {
  const size_t sep = std::string_view(UsersListSeparator).size();
  std::vector<std::string> names;
  for (size_t at = FindSeparator(text, 0); at != std::string_view::npos;) {
    const size_t start = at + sep;
    at = FindSeparator(text, start);
    // Text ahead of the first separator is dropped. For the last name `at` is npos, and substr
    // then takes everything that is left.
    names.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
  }
  return names;
}

int AppSettings::Load() {
  // Run-time words are set here and not in LoadUser, so switching users leaves them alone.
  computerLevel[0] = computerLevel[1] = 3;
  stateFlags = 0x40000000;
  isComputer[0] = isComputer[1] = 0;
  replayDirection = 0;
  currentUser = store_->GetProfileString(kMachineSection, "LastUser", "");
  users = ParseUsersList(store_->GetProfileString(kMachineSection, "UsersList", ""));
  MachineSpeed = store_->GetProfileInt(kMachineSection, "MachineSpeed", 0);
  return LoadUser();
}

// Loading by name does not change currentUser; the values simply replace those in the block. An
// absent entry takes the fallback given beside it.
int AppSettings::LoadUser(std::optional<std::string_view> name) {
  const std::string section = UserSection(name ? *name : currentUser);
  auto get = [&](const char* entry, int fallback) {
    return store_->GetProfileInt(section, entry, fallback);
  };
  KomaType = get("KomaType", 0);
  DesignNo = get("DesignNo", 0);
  HintLevel = get("HintLevel", 1);
  KifuSpeed = get("KifuSpeed", 500);
  PtsumeHeapSize = get("PtsumeHeapSize", 8);
  {
    const int64_t mb = static_cast<int64_t>(physicalMemory() / 1048576);
    // Leaves 32 MB to the rest of the machine but never drops under 8, so the two clamps cannot
    // conflict. With 128 MB the limit is 96 and a stored 200 becomes 96; with 39 MB the limit is
    // 8.
    const int64_t limit = mb >= 40 ? mb - 32 : 8;
    if (PtsumeHeapSize < 8) PtsumeHeapSize = 8;
    if (PtsumeHeapSize > limit) PtsumeHeapSize = static_cast<int>(limit);
  }
  AnimationSpeed = get("AnimationSpeed", 200);
  FontPoint = get("FontPoint", 9);
  ByoYomiType = get("ByoYomiType", 1);
  JishogiType = get("JishogiType", 1);
  ShowRange = Bool(get("ShowRange", 0));
  AnimGame = Bool(get("AnimGame", 1));
  AnimPlay = Bool(get("AnimPlay", 1));
  AnimEdit = Bool(get("AnimEdit", 1));
  AutoMenu = Bool(get("AutoMenu", 1));
  TellOute = Bool(get("TellOute", 0));
  Sakiyomi = Bool(get("Sakiyomi", 1));
  Kansou = Bool(get("Kansou", 1));
  OnePointTsume = Bool(get("OnePointTsume", 1));
  WarningSound0 = Bool(get("WarningSound0", 1));
  WarningSound1 = Bool(get("WarningSound1", 1));

  const std::string sound = store_->GetProfileString(section, "Sound", "1101111");
  // Characters missing from a short text count as on, while a present character other than '1' is
  // off: "10" switches off only the second.
  for (int i = 0; i < kSoundSwitches; ++i)
    Sound[i] = static_cast<size_t>(i) < sound.size() ? sound[static_cast<size_t>(i)] == '1' : 1;

  // Cleared first because the block may still hold another user's slots; if the check fails, they
  // all stay 0.
  for (int& slot : certificates) slot = 0;
  if (std::optional<std::vector<bool>> flags =
          CertificateFlags(store_->GetProfileString(section, "Certificate", ""))) {
    const std::string dates = store_->GetProfileString(section, "CertificateDate", "");
    std::string_view rest = dates;
    for (int slot = 0; slot < kCertificateSlots; ++slot) {
      if ((*flags)[static_cast<size_t>(slot)]) {
        std::string_view front = rest;
        // Scanning works on a copy, so `rest` still starts at this slot's field when the colon is
        // looked up. Unearned slots skip the scan but still step over their field, which keeps
        // dates and slots aligned. An unreadable date leaves the slot at 0.
        certificates[slot] = kvs::platform::ScanInt32(&front).value_or(0);
      }
      const size_t colon = rest.find(':');
      if (colon != std::string_view::npos) rest.remove_prefix(colon + 1);
    }
  }

  KifuFolder = store_->GetProfileString(section, "KifuFolder", "");
  if (KifuFolder.empty()) KifuFolder = defaultKifuFolder();

  // The per-mode records load here, in this order: kifuView, normalGame,
  // taikai, nanaban, amakaraDojo, the flavour-dojo opponent table,
  // BlindLevel, josekiDojo, nintei, tsumeDojo, the mate-problem table,
  // daidoDojo, analysis.
  kifuView.Load(*store_, section);
  normalGame.Load(*store_, section);
  taikai.Load(*store_, section);
  nanaban.Load(*store_, section);
  amakaraDojo.Load(*store_, section);
  // This table and the mate-problem table take neither store nor section, and WriteUser has no
  // matching step for them.
  LoadAkgTable(akgOpponents);
  LoadBlindLevel(section);
  josekiDojo.Load(*store_, section);
  nintei.Load(*store_, section);
  tsumeDojo.Load(*store_, section);
  LoadTsumeTable(tsumeDojo.problems);
  daidoDojo.Load(*store_, section);
  analysis.Load(*store_, section);
  return 1;
}

bool AppSettings::WriteUser(std::optional<std::string_view> name) {
  const std::string section = UserSection(name ? *name : currentUser);
  bool ok = true;
  auto put = [&](const char* entry, int value) {
    // The write stands left of &&, so an earlier failure cannot short-circuit it. The same order
    // is kept for every write below.
    ok = store_->WriteProfileInt(section, entry, value) && ok;
  };
  put("KomaType", KomaType);
  put("DesignNo", DesignNo);
  put("HintLevel", HintLevel);
  put("KifuSpeed", KifuSpeed);
  put("PtsumeHeapSize", PtsumeHeapSize);
  put("AnimationSpeed", AnimationSpeed);
  put("FontPoint", FontPoint);
  put("ByoYomiType", ByoYomiType);
  put("JishogiType", JishogiType);
  put("ShowRange", Bool(ShowRange));
  put("AnimGame", Bool(AnimGame));
  put("AnimPlay", Bool(AnimPlay));
  put("AnimEdit", Bool(AnimEdit));
  put("AutoMenu", Bool(AutoMenu));
  put("TellOute", Bool(TellOute));
  put("Sakiyomi", Bool(Sakiyomi));
  put("Kansou", Bool(Kansou));
  put("OnePointTsume", Bool(OnePointTsume));
  put("WarningSound0", Bool(WarningSound0));
  put("WarningSound1", Bool(WarningSound1));

  std::string sound;
  for (int on : Sound) sound += on != 0 ? '1' : '0';
  ok = store_->WriteProfileString(section, "Sound", sound) && ok;

  ok = store_->WriteProfileString(section, "Certificate", CertificateText(certificates)) && ok;
  std::string dates;
  for (int slot = 0; slot < kCertificateSlots; ++slot) {
    char number[16];
    // All sixteen numbers are written, zeros included, because LoadUser finds a date by counting
    // colons. A colon, eleven characters of a negative int and the terminator need 13 bytes.
    std::snprintf(number, sizeof number, slot == 0 ? "%d" : ":%d", certificates[slot]);
    dates += number;
  }
  ok = store_->WriteProfileString(section, "CertificateDate", dates) && ok;
  ok = store_->WriteProfileString(section, "KifuFolder", KifuFolder) && ok;

  // The per-mode records save here, in this order: kifuView, normalGame,
  // taikai, nanaban, amakaraDojo, BlindLevel, josekiDojo, nintei, tsumeDojo,
  // daidoDojo, analysis.
  ok = kifuView.Save(*store_, section) != 0 && ok;
  ok = normalGame.Save(*store_, section) != 0 && ok;
  ok = taikai.Save(*store_, section) != 0 && ok;
  ok = nanaban.Save(*store_, section) != 0 && ok;
  ok = amakaraDojo.Save(*store_, section) != 0 && ok;
  ok = SaveBlindLevel(section) != 0 && ok;
  ok = josekiDojo.Save(*store_, section) != 0 && ok;
  ok = nintei.Save(*store_, section) != 0 && ok;
  ok = tsumeDojo.Save(*store_, section) != 0 && ok;
  ok = daidoDojo.Save(*store_, section) != 0 && ok;
  ok = analysis.Save(*store_, section) != 0 && ok;
  return ok;
}

int AppSettings::LoadBlindLevel(std::string_view user_section) {
  const auto read = kvs::platform::ScanInt32List(
      store_->GetProfileString(user_section, "BlindLevel", ""), ':', 2);
  // Both values come from the text or both are defaults, never a mixture.
  BlindLevel[0] = read ? (*read)[0] : 1;
  BlindLevel[1] = read ? (*read)[1] : 0;
  return 1;
}

int AppSettings::SaveBlindLevel(std::string_view user_section) const {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d", BlindLevel[0], BlindLevel[1]);
  return store_->WriteProfileString(user_section, "BlindLevel", text) ? 1 : 0;
}

int AppSettings::SaveUser(std::optional<std::string_view> name) {
  const bool written = WriteUser(name);
  // Flushed even after a failed write, so the entries that did succeed are still pushed out.
  const bool flushed = store_->Flush();
  return written && flushed ? 1 : 0;
}

int AppSettings::Save() {
  bool ok = store_->WriteProfileString(kMachineSection, "LastUser", currentUser);
  ok = store_->WriteProfileString(kMachineSection, "UsersList", UsersListText(users)) && ok;
  ok = store_->WriteProfileInt(kMachineSection, "MachineSpeed", MachineSpeed) && ok;
  // WriteUser does not flush, so the single flush below covers the machine's and the user's
  // entries together.
  ok = WriteUser(std::nullopt) && ok;
  ok = store_->Flush() && ok;
  return ok ? 1 : 0;
}
