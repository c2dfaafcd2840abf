// What the comment pane, the review pane and the opening-overview box share:
// their edit box, fonts and colours, line ends and bracket-wrapped text.
#pragma once

#include <string>
#include <string_view>

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "ui/bracket_wrap.h"

namespace kvs::ui {

// The text colour of the panes' coloured state, on white.
inline wxColour PaneTextColour() { return wxColour(128, 0, 0); }

// Every line end of a CP932 text ("\r\n", a lone "\r" or a lone "\n")
// written as `lineEnd`.
std::string NormalizeLineEnds(std::string_view text, std::string_view lineEnd = "\r\n");

// A font `points` high in the screen's face for the CP932 face name.
wxFont PaneFont(int points, bool bold, const char* face);
// The windows' own font, "ＭＳ Ｐゴシック" 9 points; dialog units follow it.
wxFont PaneWindowFont();

// The full height of a line of text in the font as the toolkit draws it:
// kanji, kana, marks and Latin letters with their feet, whichever faces
// the toolkit takes them from. Never below 1.
int FullLineHeight(wxDC& dc);
int FullLineHeight(const wxFont& font);

// Small Mincho kanji lose thin strokes (三 shows as 二, 玉 as 干) when
// their outlines are hinted more than slightly, as the toolkit does on an X
// server without desktop settings. DrawTextKeepingStrokes draws a line of
// text in the DC's font and text colour with slight hinting, and
// KeepThinStrokes has a native control draw its own text so.
void DrawTextKeepingStrokes(wxDC& dc, const wxString& text, int x, int y);
void KeepThinStrokes(wxWindow& control);

// The panes' edit box: multi-line, read-only, bordered, with a vertical
// scroll bar and no horizontal one (long lines break in the box).
wxTextCtrl* CreatePaneEdit(wxWindow* parent, int id, const wxPoint& at, const wxSize& size);

// Pixels of the edit box's width that text may fill.
int EditTextWidth(const wxTextCtrl& edit);

// Shows CP932 text in the edit box, wrapped by WrapBrackets for the box's
// width less 16 pixels as `font` (the box's own when null) measures it.
// Returns the wrapped text, CP932 with "\r\n" line breaks.
std::string ShowWrapped(wxTextCtrl& edit, const wxFont* font, std::string_view text, WrapBreaks breaks);

// Escape and a close from the window manager hide the pane, which lives on
// until its owner deletes it.
void HideOnEscapeAndClose(wxTopLevelWindow& pane);

// CP932 text for the toolkit and back.
wxString PaneWx(std::string_view cp932);
std::string PaneCp932(const wxString& text);

}  // namespace kvs::ui
