// Result codes of the update and their texts (CP932).
#pragma once

#include <string>

namespace kvs::updater {

enum UpdateResult : int {
  kUpdOk = 0,
  kUpdInterrupted = 1,
  kUpdUnexpected = 2,      // damaged update file or full disk
  kUpdNoMemory = 3,
  kUpdNotFound = 4,
  kUpdUnknownOs = 5,
  kUpdBookVersion = 6,
  kUpdDataMissing = 7,
  kUpdCopyFailed = 8,
  kUpdFolderFailed = 9,
  kUpdUnpackFailed = 10,
  kUpdDataDamaged = 11,
  kUpdDamagedOrDone = 12,
  kUpdNothingDone = 13,
  kUpdCleanupFailed = 14,
  kUpdNoSoundArchive = 15,
  kUpdAccessDenied = 16,
  kUpdResultCount = 17,
};

// The text of a result code; an empty text for codes outside the table.
const char* UpdateResultText(int code);

// 2 for a full disk or quota, 16 for any other failed write.
int WriteErrorResult(int error_number);

}  // namespace kvs::updater
