// The update's file work: update data files, book patches, the book version
// check and the voice clips. Every function answers a result code
// (update_result.h) and writes only below the install folder it is given.
// Logs are CP932 text; names read from data files are appended as found.
#pragma once

#include <cstdint>
#include <string>

#include "updater/editions.h"

namespace kvs::updater {

// Update data file: records of a 60-byte NUL-terminated CP932 name relative
// to the install folder, a signed 32-bit little-endian length L and L bytes
// (L <= 0: an empty file), up to where fewer than 64 bytes remain.
inline constexpr size_t kUpdateNameSize = 60;
inline constexpr size_t kUpdateHeaderSize = 64;

// Replaces each named file, keeping the old one as ".bak". 7 the data file
// cannot be opened; 11 a record's name is missing its NUL or leaves the
// installation, or its length passes the end of the data file (the target
// untouched); 16 the target cannot be moved aside or created; 2 or 16 a
// write failed (the backup restored). Earlier records stay replaced.
int ApplyFileUpdates(const std::string& update_path, const std::string& install_folder,
                     std::string* log);

// Book patch file: per book a 32-byte NUL-terminated name relative to the
// book folder, deletion pairs {key0, key1} up to (0, 0), insertions {key0,
// key1, n, n x {code u16, attribute u32}} up to the pair (0, 0).
inline constexpr size_t kPatchNameSize = 32;

// Applies a patch book by book: 7 the patch cannot be opened; 12 a name is
// bad, a book does not load, the patch ends inside a list (that book left as
// it was) or a change did not apply (the book still saved); 16 the old book
// cannot be moved aside; 2 or 16 the new one cannot be written (the old one
// put back); 3 no memory.
int ApplyBookPatch(const std::string& patch_path, const std::string& install_folder,
                   std::string* log, const Edition& edition);

// The installed books' version: 100 old, 101 new, 0 mixed or unknown; 6 for
// 0, else 0.
int CheckBookVersion(const std::string& install_folder, const Edition& edition, int* version);

// The byte sum of a file, 32-bit; false when it cannot be read.
bool FileByteSum(const std::string& path, uint32_t* sum);

// Writes each RIFF chunk of the archive as wave/NNNNN.wav (clip 35 skipped,
// numbers 0..190). 16 the archive cannot be opened or a clip created or
// written; 2 a chunk is damaged (size above 1 MiB or cut short) or the disk
// is full; 3 no memory. A clip left half written is removed.
int ExtractRiffChunks(const std::string& archive_path, const std::string& wave_folder);

// Extracts "Sound.dll" below the install folder into its "wave" folder;
// 0 with nothing done when there is no archive; else ExtractRiffChunks'
// answer (16 also when the folder cannot be made), logging the clips only
// on success.
int ExtractVoices(const std::string& install_folder, std::string* log);

}  // namespace kvs::updater
