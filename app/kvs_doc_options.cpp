// The settings sheet as the document runs it: the settings copied into the
// sheet's values and back.
#include <cstdint>

#include "app/kvs_doc.h"

namespace {

int Bool(int value) { return value != 0 ? 1 : 0; }

bool InRange(int value, SettingRange range) { return value >= range.min && value <= range.max; }

}  // namespace

void CKVSDoc::OnOptions() { Options(); }

void CKVSDoc::Options() {
  if (view_ == nullptr) return;
  AppSettings& a = *m_pSettings;
  OptionSheetValues v;
  for (int i = 0; i < AppSettings::kSoundSwitches; ++i) v.sound[i] = a.Sound[i];
  v.byoYomiType = a.ByoYomiType;
  v.designNo = a.DesignNo;
  v.komaType = a.KomaType;
  v.fontPoint = a.FontPoint;
  v.sakiyomi = a.Sakiyomi;
  v.kansou = a.Kansou;
  v.jishogiType = a.JishogiType;
  v.machineSpeed = a.MachineSpeed;
  v.tsumeMemory = a.PtsumeHeapSize;
  const int64_t mb = a.physicalMemory ? static_cast<int64_t>(a.physicalMemory() / 1048576) : 0;
  v.tsumeMemoryLimit = mb >= 40 ? static_cast<int>(mb - 32 > 0x7FFFFFFF ? 0x7FFFFFFF : mb - 32) : 8;
  v.hintLevel = a.HintLevel;
  v.showRange = a.ShowRange;
  v.tellOute = a.TellOute;
  v.kifuSpeedSteps = a.KifuSpeed / 200;
  v.kifuSpeedStored = InRange(a.KifuSpeed, AppSettings::kKifuSpeedRange) ? a.KifuSpeed : -1;
  v.animGame = a.AnimGame;
  v.animPlay = a.AnimPlay;
  v.animEdit = a.AnimEdit;
  v.animationSteps = a.AnimationSpeed / 100;

  const int answer = view_->RunOptionsSheet(v);
  // A measurement made on the sheet counts whatever the answer.
  a.MachineSpeed = v.machineSpeed;
  if (answer != 1) return;

  int hints = 0;
  for (int i = 0; i < AppSettings::kSoundSwitches; ++i) a.Sound[i] = Bool(v.sound[i]);
  a.ByoYomiType = v.byoYomiType;
  if (a.DesignNo != v.designNo || a.KomaType != v.komaType) hints |= UPDATE_DESIGN;
  a.DesignNo = v.designNo;
  a.KomaType = v.komaType;
  if (a.FontPoint != v.fontPoint) hints |= UPDATE_KIFUFONT | UPDATE_COMMENTFONTKEEP | UPDATE_KANSOUFONT;
  a.FontPoint = v.fontPoint;
  a.Sakiyomi = v.sakiyomi;
  a.Kansou = v.kansou;
  a.JishogiType = v.jishogiType;
  a.PtsumeHeapSize = v.tsumeMemory;
  a.HintLevel = v.hintLevel;
  a.ShowRange = v.showRange;
  a.TellOute = v.tellOute;
  // A slider left at the step of its stored value keeps that value, which
  // need not be a whole step.
  if (v.kifuSpeedStored < 0 || v.kifuSpeedSteps != v.kifuSpeedStored / 200) {
    a.KifuSpeed = v.kifuSpeedSteps * 200;
    if (a.KifuSpeed == 0) a.KifuSpeed = 50;
  }
  a.AnimGame = v.animGame;
  a.AnimPlay = v.animPlay;
  a.AnimEdit = v.animEdit;
  if (!InRange(a.AnimationSpeed, AppSettings::kAnimationSpeedRange) || v.animationSteps != a.AnimationSpeed / 100) {
    a.AnimationSpeed = v.animationSteps * 100;
  }
  if (hints != 0) UpdateAllViews(hints);
}
