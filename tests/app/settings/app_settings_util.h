// Helpers for the settings block's tests.
#pragma once

#include <sstream>
#include <string>

#include "app/app_settings.h"

namespace kvs::testing {

constexpr uint64_t kMegabyte = 1048576;

// Every stored field of the block as one text, for comparing two blocks.
inline std::string StoredFields(const AppSettings& s) {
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
  return out.str();
}

// A block on `store` that sees 256 MB of memory and a fixed record folder.
inline AppSettings MakeSettings(platform::SettingsStore* store, uint64_t memory = 256 * kMegabyte) {
  AppSettings s(store);
  s.physicalMemory = [memory] { return memory; };
  s.defaultKifuFolder = [] { return std::string("/opt/kvshogi/user/"); };
  return s;
}

// A block with a value other than its default in every stored field.
inline void FillNonDefault(AppSettings* s) {
  s->KomaType = 2;
  s->DesignNo = 3;
  s->HintLevel = 0;
  s->KifuSpeed = 1200;
  s->MachineSpeed = 4711;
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
  s->users = {"名人", "ソ十表", "A\\B", ""};
  s->KifuFolder = "/home/u/棋譜/";
  for (int i = 0; i < AppSettings::kCertificateSlots; ++i)
    s->certificates[i] = i % 3 == 0 ? 0 : (2026 * 13 + 1 + i % 12) * 33 + i;
}

}  // namespace kvs::testing
