// The printer set-up of the run: paper, orientation and margins as the page
// set-up dialog last left them. Paper and orientation are kept in the
// settings store ("Settings"/"PrintPaper", "PrintOrientation"); the margins
// last for the run.
#pragma once

#include <wx/cmndata.h>

#include "platform/settings_store.h"

// Sets the stored paper and orientation on `data`. A missing value, or one
// that names no known paper or orientation, leaves what `data` holds.
void LoadPrintSetup(kvs::platform::SettingsStore& store, wxPrintData& data);
// Stores the paper (a custom size as the known paper of that size, when
// there is one; otherwise the stored paper is removed) and the orientation.
// False when a write failed.
bool SavePrintSetup(kvs::platform::SettingsStore& store, const wxPrintData& data);
