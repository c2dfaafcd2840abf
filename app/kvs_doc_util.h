// Small helpers shared by the document's source files.
#pragma once

#include <optional>
#include <string>

#include "app/kvs_doc.h"
#include "records/kifu_tree.h"
#include "records/text_string.h"

namespace docutil {

inline int PlyOf(const KifuMoveNode* node) { return node->next->ply; }

inline std::string TextOf(const TextString& text) {
  const char* s = text.GetText();
  return s != nullptr ? s : "";
}

// A command without a rule counts as enabled.
inline bool Enabled(const CKVSDoc& doc, int id) {
  const std::optional<CommandUi> ui = doc.UpdateCommand(id);
  return !ui || ui->enabled;
}

inline uint32_t ModeOf(const AppSettings& settings) { return settings.stateFlags & MODE_MASK; }

}  // namespace docutil
