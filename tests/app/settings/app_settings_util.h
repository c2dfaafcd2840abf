// Helpers for the settings block's tests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "app/app_settings.h"

namespace kvs::testing {

constexpr uint64_t kMegabyte = 1048576;

// The records of the modes without a way in as one text.
inline std::string ModeRecordFields(const AppSettings& s) {
  std::ostringstream out;
  // Casting keeps a uint8_t from being printed as a character, and the dot after each number keeps
  // 1, 16 ("1.10.") apart from 17, 0 ("11.0."). std::hex sticks to the stream, so std::dec follows
  // each byte; without it the plain numbers later on would come out in hexadecimal.
  auto bytes = [&out](const uint8_t* b, int n) {
    out << ' ';
    for (int i = 0; i < n; ++i) out << std::hex << static_cast<int>(b[i]) << std::dec << '.';
  };
  const TaikaiRecord& t = s.taikai;
  out << " taikai " << t.dialog[0] << ' ' << t.dialog[1] << ' ' << t.dialog[2];
  for (const auto& row : t.score)
    for (const auto& cell : row)
      for (int v : cell) out << ' ' << v;
  for (const auto& league : t.leagues) {
    out << " league";
    bytes(league.table, 12);
    bytes(league.values, 8);
  }
  for (const auto& match : t.matches) {
    out << " match " << match.column << ' ' << match.open;
    for (int p = 0; p < TaikaiRecord::kColumns; ++p) {
      bytes(match.table[p], 64);
      bytes(match.player[p], 9);
    }
  }
  out << " nanaban " << s.nanaban.opponent;
  for (const auto& rival : s.nanaban.games)
    for (int v : rival) out << ' ' << v;
  for (const auto& rival : s.nanaban.totals)
    for (int v : rival) out << ' ' << v;
  out << " amakara";
  for (const auto& c : s.amakaraDojo.courses) {
    out << " course " << c.a << ' ' << c.b << ' ' << c.c;
    for (const auto& row : c.rows)
      for (int v : row) out << ' ' << v;
  }
  const JosekiDojoRecord& j = s.josekiDojo;
  out << " joseki " << j.family << ' ' << j.challengeMode << ' ' << j.switches[0] << ' '
      << j.switches[1] << ' ' << j.lastSet[0][0] << ' ' << j.lastSet[0][1] << ' '
      << j.lastSet[1][0] << ' ' << j.lastSet[1][1] << " panels";
  for (const auto& family : j.panels)
    for (const auto& mode : family)
      for (const auto& panel : mode) out << ' ' << panel[0] << '/' << panel[1];
  out << " scores";
  for (const auto& family : j.panelScores)
    for (const auto& mode : family)
      for (const auto& panel : mode)
        for (const auto& side : panel)
          for (int v : side) out << ' ' << v;
  return out.str();
}

// Every stored field of the block as one text, for comparing two blocks.
inline std::string StoredFields(const AppSettings& s) {
  // A field left out here goes unnoticed when these tests compare two blocks. Names and paths
  // stand in brackets so that an empty text can be seen; the switch and result digits run together
  // without spaces.
  std::ostringstream out;
  out << s.KomaType << ' ' << s.DesignNo << ' ' << s.HintLevel << ' ' << s.KifuSpeed << ' '
      << s.MachineSpeed << ' ' << s.PtsumeHeapSize << ' ' << s.AnimationSpeed << ' '
      << s.FontPoint << ' ' << s.ByoYomiType << ' ' << s.JishogiType << ' ' << s.ShowRange << ' '
      << s.AutoMenu << ' ' << s.TellOute << ' ' << s.AnimGame << ' ' << s.AnimPlay << ' '
      << s.AnimEdit << ' ' << s.Sakiyomi << ' ' << s.Kansou << ' ' << s.OnePointTsume << ' '
      << s.WarningSound0 << ' ' << s.WarningSound1 << " sound ";
  for (int on : s.Sound) out << on;
  out << " user [" << s.currentUser << "] users";
  for (const std::string& name : s.users) out << " [" << name << ']';
  out << " folder [" << s.KifuFolder << "] certificates";
  for (int date : s.certificates) out << ' ' << date;
  out << " normal";
  for (int value : s.normalGame.values) out << ' ' << value;
  out << " blind " << s.BlindLevel[0] << ' ' << s.BlindLevel[1];
  out << " kifuView " << s.kifuView.autoplay << " [" << s.kifuView.filename << "] "
      << s.kifuView.clearkifu_tsume << " [" << s.kifuView.filename_tsume << ']';
  out << " tsume " << s.tsumeDojo.Level << ' ';
  for (const auto& row : s.tsumeDojo.results)
    for (int r : row) out << r;
  out << " daido " << s.daidoDojo.level << ' ' << s.daidoDojo.money << ' ';
  for (const auto& row : s.daidoDojo.results)
    for (int r : row) out << r;
  out << " nintei " << s.nintei.rank;
  for (int p : s.nintei.problemState) out << ' ' << p;
  for (const auto& rank : s.nintei.score)
    for (const auto& problem : rank) out << ' ' << problem[0] << '/' << problem[1];
  const AnalysisSettings& a = s.analysis;
  out << " analysis " << a.rangeMode << ' ' << a.fromPly << ' ' << a.toPly << ' ' << a.seconds
      << ' ' << a.commentMates << ' ' << a.importLines;
  return out.str() + ModeRecordFields(s);
}

// A block on `store` that sees 256 MB of memory and a fixed record folder.
inline AppSettings MakeSettings(platform::SettingsStore* store, uint64_t memory = 256 * kMegabyte) {
  // The memory size and the record folder come from these two functions, so results do not depend
  // on the machine; they have to be in place before Load, which limits PtsumeHeapSize by the
  // memory. The size is captured by value because the function is called after this one has
  // returned. The block keeps using `store`, which must outlive it.
  AppSettings s(store);
  s.physicalMemory = [memory] { return memory; };
  s.defaultKifuFolder = [] { return std::string("/opt/kvshogi/user/"); };
  return s;
}

// A block with a value other than its default in every stored field.
inline void FillNonDefault(AppSettings* s) {
  // The values must also be ones that Load accepts: a number outside its range or list would come
  // back as a default or cut, and the comparison after saving and loading would fail.
  s->KomaType = 2;
  s->DesignNo = 3;
  s->HintLevel = 0;
  s->KifuSpeed = 1200;
  s->MachineSpeed = 4711;
  // Below the limit of 256 - 32 = 224 that the memory set by MakeSettings allows, so the load does
  // not cut it.
  s->PtsumeHeapSize = 64;
  s->AnimationSpeed = 400;
  s->FontPoint = 12;
  s->ByoYomiType = 0;
  s->JishogiType = 0;
  s->ShowRange = 1;
  s->AutoMenu = 0;
  s->TellOute = 1;
  s->AnimGame = 0;
  s->AnimPlay = 0;
  s->AnimEdit = 0;
  s->Sakiyomi = 0;
  s->Kansou = 0;
  s->OnePointTsume = 0;
  s->WarningSound0 = 0;
  s->WarningSound1 = 0;
  for (int i = 0; i < AppSettings::kSoundSwitches; ++i) s->Sound[i] = i % 2;
  s->currentUser = "ソ十表";
  // The list holds names that a separator or a section path could break on: one with a backslash
  // and an empty one.
  s->users = {"名人", "ソ十表", "A\\B", ""};
  s->KifuFolder = "/home/u/棋譜/";
  // Every third slot stays 0, so both set and unset slots occur; slot 1 gets (26338 + 1 + 1) * 33
  // + 1 = 869221.
  for (int i = 0; i < AppSettings::kCertificateSlots; ++i)
    s->certificates[i] = i % 3 == 0 ? 0 : (2026 * 13 + 1 + i % 12) * 33 + i;
  const int normal[NormalGameSettings::kCount] = {1, 0, 1, 30, 5, 10, 1, 9999, 1, 2, 0, 1, 1, 8, 0, 2};
  for (int i = 0; i < NormalGameSettings::kCount; ++i) s->normalGame[i] = normal[i];
  s->BlindLevel[0] = -3;
  s->BlindLevel[1] = 7;
  s->kifuView = {0, "/home/u/棋譜/十段戦.kif", 0, "/home/u/詰/表1.kif"};
  s->tsumeDojo.Level = 2;
  s->daidoDojo.level = 1;
  s->daidoDojo.money = -250;
  for (int p = 0; p < 16; ++p) {
    // The results run only over 0, 1 and 2; a 3 would make the load drop all results.
    for (int l = 0; l < 3; ++l) s->tsumeDojo.results[l][p] = (p + l) % 3;
    for (int l = 0; l < 2; ++l) s->daidoDojo.results[l][p] = (p * 2 + l) % 3;
  }
  s->nintei.rank = 10;
  s->nintei.problemState[0] = 2;
  s->nintei.problemState[2] = 1;
  for (int r = 0; r < NinteiRecord::kRanks; ++r)
    for (int p = 0; p < 3; ++p) {
      s->nintei.score[r][p][0] = r * 10 + p;
      s->nintei.score[r][p][1] = r == 5 ? -1 : p;
    }
  s->analysis = {1, 20, 140, 30, 0, 0};

  TaikaiRecord& t = s->taikai;
  t.dialog[0] = 0;
  t.dialog[1] = 3;
  t.dialog[2] = -2;
  int n = 0;
  // Steps of 7919 modulo 1000 give each of the 144 numbers its own value: -300, 619, 538 and so
  // on. Two cells that were swapped would therefore show up.
  for (auto& row : t.score)
    for (auto& cell : row)
      for (int& v : cell) v = (n++ * 7919) % 1000 - 300;
  // Set after the loop, which would otherwise overwrite them: both ends of the 32-bit range must
  // survive the text form.
  t.score[5][3][5] = INT32_MIN;
  t.score[0][0][0] = INT32_MAX;
  for (int part = 0; part < TaikaiRecord::kParts; ++part) {
    // The cast keeps the low eight bits: the last entry of part 2 is 90 * 5 = 450, stored as 194.
    // Values above 127 take part as well.
    for (int i = 0; i < 12; ++i) t.leagues[part].table[i] = static_cast<uint8_t>((i * 8 + part) * 5);
    for (int i = 0; i < 8; ++i) t.leagues[part].values[i] = static_cast<uint8_t>(i * 37 + part);
    TaikaiRecord::Match& m = t.matches[part];
    m.column = part + 1;
    m.open = -part;
    for (int p = 0; p < TaikaiRecord::kColumns; ++p) {
      for (int i = 0; i < 64; ++i) m.table[p][i] = static_cast<uint8_t>(i * 4 + p + part);
      // Only eight of the nine bytes are set, because eight are stored. ModeRecordFields prints
      // the ninth too, so a value put there would differ after a load.
      for (int i = 0; i < 8; ++i) m.player[p][i] = static_cast<uint8_t>(255 - i * 31 - p);
    }
  }
  s->nanaban.opponent = 6;
  for (int i = 0; i < NanabanRecord::kRivals; ++i) {
    // Large numbers wrap into the signed byte: rival 6 starts at 240, which is -16.
    for (int g = 0; g < 8; ++g) s->nanaban.games[i][g] = static_cast<int8_t>(i * 40 - g * 9);
    for (int k = 0; k < 5; ++k) s->nanaban.totals[i][k] = static_cast<int8_t>(127 - i * 30 - k);
  }
  for (int c = 0; c < AmakaraDojoRecord::kCourses; ++c) {
    AmakaraDojoRecord::Course& course = s->amakaraDojo.courses[c];
    course.a = c * 5;
    course.b = -c - 1;
    course.c = 1000 + c;
    for (int r = 0; r < AmakaraDojoRecord::kRows; ++r)
      for (int k = 0; k < 5; ++k) course.rows[r][k] = (c * 70 + r * 5 + k) % 23 - 4;
  }
  JosekiDojoRecord& j = s->josekiDojo;
  j.family = 1;
  j.challengeMode = 1;
  j.switches[0] = 0;
  j.switches[1] = 1;
  j.lastSet[0][1] = 1;
  j.lastSet[1][0] = 1;
  n = 0;
  for (auto& family : j.panels)
    for (auto& mode : family)
      for (auto& panel : mode)
        for (int& v : panel) {
          v = n % 5 == 4 ? 63 : n % 4;
          ++n;
        }
  n = 0;
  for (auto& family : j.panelScores)
    for (auto& mode : family)
      for (auto& panel : mode)
        for (auto& side : panel)
          for (int& v : side) v = (n++ * 7) % 10;
  // These two replace one-digit scores, the first and the last of the array, with numbers that
  // need a sign and more characters in the text.
  j.panelScores[0][0][0][0][0] = -5;
  j.panelScores[1][1][15][1][19] = INT32_MIN;
}

}  // namespace kvs::testing
