#include "records/kifu_analysis.h"

#include "records/text_string.h"

void KifuAnalysis::Copy(KifuAnalysis* target, const KifuAnalysis* source) {
  if (target == nullptr) return;
  if (source == nullptr) {
    target->Clear();
    return;
  }
  *target = *source;
}

void KifuAnalysis::ToText(const KifuAnalysis* /*analysis*/, int /*style*/, TextString& out) {
  // The records carry no analysis text in any style.
  out.Clear();
}
