// The comment pane, the review pane and the opening-overview box as real
// windows under an X server (Xvfb when no display is set).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "dialog_test_util.h"
#include "platform/message_box.h"
#include "ui/comment_window.h"
#include "ui/dialogs/joseki_overview_dlg.h"
#include "ui/kansou_window.h"

namespace kvs::ui {
namespace {

using namespace wintest;

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// Width of CP932 text in a font, measured apart from the windows.
int Measure(const wxFont& font, const std::string& cp932) {
  wxBitmap bitmap(1, 1);
  wxMemoryDC dc(bitmap);
  dc.SetFont(font);
  return dc.GetTextExtent(ToWx(cp932)).x;
}

// Checks text of paragraphs of two-byte characters (no brackets) joined by
// "\n" against its wrapping into lines no wider than `limit`: each
// paragraph comes back whole; a line of more than one character fits, and
// a line ended by a put-in break would not have fitted with one character
// more. Answers the number of lines.
int CheckWrapped(const std::vector<std::string>& paragraphs, const std::string& wrapped, const wxFont& font,
                 int limit) {
  const std::vector<std::string> lines = Split(wrapped, "\r\n");
  std::size_t next = 0;
  for (const std::string& paragraph : paragraphs) {
    std::string built;
    do {
      if (next >= lines.size()) {
        ADD_FAILURE() << "too few lines for " << paragraph;
        break;
      }
      const std::string& line = lines[next++];
      if (line.size() > 2) {
        EXPECT_LE(Measure(font, line), limit) << line;
      }
      built += line;
      if (built.size() < paragraph.size()) {
        // The break here was put in: the next character did not fit. The
        // first line of a later paragraph also carries its text's break.
        const std::string head = next == 1 || built.size() != line.size() ? "" : "\r\n";
        EXPECT_GT(Measure(font, head + line + paragraph.substr(built.size(), 2)), limit) << line;
      }
    } while (built.size() < paragraph.size() && next < lines.size());
    EXPECT_EQ(built, paragraph);
  }
  EXPECT_EQ(next, lines.size());
  return static_cast<int>(lines.size());
}

class Panes : public MainFrameTest {
 protected:
};

TEST_F(Panes, CommentIsEditableOnlyWhenAskedAndComesBackInTheStoredForm) {
  auto* pane = new CCommentWindow(frame_);
  EXPECT_FALSE(pane->IsShown());
  EXPECT_FALSE(pane->edit->IsEditable());
  EXPECT_EQ(pane->edit->GetId(), CCommentWindow::IDC_COMMENT);

  // Stored comments ("\r\n") come back unchanged, whatever the box keeps.
  const std::string stored[] = {"",
                                "一行目",
                                "一行目\r\n二行目",
                                "\r\n先頭が空行\r\n\r\n末尾も改行\r\n",
                                "ｱｲｳ(半角)[ー]{ボ}<>\r\n\r\n"};
  for (const std::string& text : stored) {
    pane->SetComment(text);
    EXPECT_EQ(pane->GetComment(), text);
    EXPECT_EQ(pane->edit->GetValue().Find('\r'), wxNOT_FOUND) << "the box holds one form of line end";
  }
  // Other line ends come back as "\r\n".
  pane->SetComment("a\nb\rc");
  std::string out;
  pane->GetComment(&out);
  EXPECT_EQ(out, "a\r\nb\r\nc");

  pane->SetComment("一行目\r\n二行目");
  pane->SetReadOnly(false);
  EXPECT_TRUE(pane->edit->IsEditable());
  // Typed text: a line break as the toolkit puts it in.
  pane->edit->SetInsertionPointEnd();
  pane->edit->WriteText(ToWx("\n三行目"));
  EXPECT_EQ(pane->GetComment(), "一行目\r\n二行目\r\n三行目");
  pane->SetReadOnly(true);
  EXPECT_FALSE(pane->edit->IsEditable());
  pane->Destroy();
}

TEST_F(Panes, CommentFontWeightAndColours) {
  auto* pane = new CCommentWindow(frame_);
  EXPECT_EQ(pane->fontPoint, 9);
  EXPECT_FALSE(pane->bold);
  EXPECT_EQ(pane->font, nullptr);
  struct Case {
    int points, weight;
    bool bold;
  };
  // From normal: bold on, kept by a negative weight, off again, kept off.
  const Case cases[] = {{12, 1, true}, {14, -1, true}, {12, 0, false}, {10, -1, false}, {11, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << ", " << c.weight);
    pane->SetFontPoint(c.points, c.weight);
    EXPECT_EQ(pane->bold, c.bold);
    EXPECT_EQ(pane->fontPoint, c.points);
    ASSERT_NE(pane->font, nullptr);
    EXPECT_EQ(pane->font->GetPointSize(), c.points);
    EXPECT_EQ(pane->font->GetWeight(), c.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(pane->edit->GetFont(), *pane->font);
    EXPECT_EQ(pane->edit->GetForegroundColour() == wxColour(128, 0, 0), c.bold);
    if (c.bold) {
      EXPECT_EQ(pane->edit->GetBackgroundColour(), *wxWHITE);
    }
  }
  pane->SetComment("▲７六歩と突いて角道を開ける。\r\n(序盤の定跡)");
  pane->Move(300, 200);
  pane->Show();
  PumpUntil([pane] { return pane->IsShownOnScreen(); });
  Picture(pane->GetScreenRect(), "comment_bold");
  pane->SetFontPoint(11, 0);
  Picture(pane->GetScreenRect(), "comment_normal");
  pane->Destroy();
}

TEST_F(Panes, CommentFollowsTheFrameFillsItselfAndHides) {
  auto* pane = new CCommentWindow(frame_);
  pane->SetSize(300, 200, 260, 90);
  pane->followX = 100;
  pane->followY = 80;
  pane->Show();
  PumpUntil([pane] { return pane->IsShownOnScreen(); });
  const wxRect start = pane->GetScreenRect();
  pane->FollowFrame(100, 80);
  EXPECT_EQ(pane->GetScreenRect(), start);
  pane->FollowFrame(130, 70);
  const wxRect moved(start.x + 30, start.y - 10, start.width, start.height);
  EXPECT_TRUE(PumpUntil([&] { return pane->GetScreenRect() == moved; }))
      << pane->GetScreenRect().x << "," << pane->GetScreenRect().y;
  EXPECT_EQ(pane->followX, 130);
  EXPECT_EQ(pane->followY, 70);

  pane->SetClientSize(400, 150);
  EXPECT_TRUE(PumpUntil([pane] { return pane->edit->GetRect() == wxRect(0, 0, 400, 150); }))
      << pane->edit->GetRect().width << "x" << pane->edit->GetRect().height;

  // Escape, or a close from the window manager, only hides it.
  Key(pane, WXK_ESCAPE);
  EXPECT_FALSE(pane->IsShown());
  pane->Show();
  EXPECT_TRUE(pane->IsShown());
  pane->Close();
  EXPECT_FALSE(pane->IsShown());
  pane->Destroy();
}

TEST_F(Panes, ReviewWrapsForItsWidthAndAgainWhenResized) {
  auto* pane = new CKansouWindow(frame_);
  EXPECT_EQ(pane->edit->GetId(), CKansouWindow::IDC_KANSOU);
  EXPECT_EQ(pane->edit->GetForegroundColour(), wxColour(128, 0, 0));
  EXPECT_EQ(pane->edit->GetBackgroundColour(), *wxWHITE);
  pane->SetFontPoint(12);
  ASSERT_NE(pane->font, nullptr);
  EXPECT_EQ(pane->font->GetPointSize(), 12);
  EXPECT_EQ(pane->font->GetWeight(), wxFONTWEIGHT_BOLD);
  pane->Move(200, 150);
  pane->Show();
  PumpUntil([pane] { return pane->IsShownOnScreen(); });

  const std::vector<std::string> paragraphs = {
      "序盤は互角でしたが、中盤で角を手放したのが疑問でした。そこからは一方的な展開です。",
      "",
      "終盤の寄せは見事でした。次の対局も頑張りましょう。"};
  const std::string text = paragraphs[0] + "\n" + paragraphs[1] + "\n" + paragraphs[2];
  int lines[2] = {};
  int i = 0;
  for (int width : {220, 520}) {
    pane->SetClientSize(width, 300);
    ASSERT_TRUE(PumpUntil([&] { return pane->edit->GetSize().x == width; }));
    if (i == 0) pane->SetKansouText(text.c_str());  // the second is the resize's own wrap
    SCOPED_TRACE(width);
    EXPECT_EQ(pane->text, text);
    lines[i++] = CheckWrapped(paragraphs, pane->wrapped, *pane->font, EditTextWidth(*pane->edit) - 16);
    // The box shows the wrapped text with its own line ends.
    std::string shown = pane->wrapped;
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;) shown.erase(at, 1);
    EXPECT_EQ(pane->edit->GetValue(), ToWx(shown));
    Picture(pane->GetScreenRect(), "review" + std::to_string(width));
  }
  EXPECT_GT(lines[0], lines[1]);
  EXPECT_GE(lines[1], 3);

  pane->SetKansouText("A\nB");
  EXPECT_EQ(pane->wrapped, "A\r\nB");
  EXPECT_EQ(pane->edit->GetValue(), "A\nB");
  pane->SetKansouText("");
  EXPECT_TRUE(pane->edit->GetValue().empty());
  pane->SetKansouText(nullptr);
  EXPECT_TRUE(pane->text.empty());

  // The close box and Escape hide it; it keeps its text.
  pane->SetKansouText("感想");
  pane->Close();
  EXPECT_FALSE(pane->IsShown());
  pane->Show();
  Key(pane, WXK_ESCAPE);
  EXPECT_FALSE(pane->IsShown());
  EXPECT_EQ(pane->text, "感想");
  pane->Destroy();
}

struct OverviewRun {
  int answer = -1;
  wxRect rect;         // while open
  wxRect cancelButton;  // client coordinates
  int editTop = 0;
};

// Opens the box with `placement` (null: none) and answers with `answer`
// once it is up; `more` runs first, while it is open.
OverviewRun RunOverview(wxWindow* parent, int* placement, const std::function<void(CJosekiOverviewDlg&)>& answer,
                        const std::function<void(CJosekiOverviewDlg&)>& more = {}, const char* picture = nullptr) {
  OverviewRun run;
  CJosekiOverviewDlg dlg(parent);
  dlg.caption = "棋譜鑑賞";
  dlg.text = "角換わりの基本形です。\r\n(先手番)";
  dlg.fontPoint = 10;
  dlg.placement = placement;
  Steps timer({Step([&] { return dlg.IsShownOnScreen(); },
                    [&] {
                      run.rect = dlg.GetScreenRect();
                      run.cancelButton = dlg.cancelButton->GetRect();
                      run.editTop = dlg.edit->GetPosition().y;
                      if (picture != nullptr) Picture(run.rect, picture);
                      if (more) more(dlg);
                    }),
               [&] { answer(dlg); }});
  run.answer = dlg.DoModal();
  return run;
}

TEST_F(Panes, OverviewOpensWhereTheCallerSaysAndAnswers) {
  auto next = [](CJosekiOverviewDlg& d) { Press(d.nextButton); };
  auto skip = [](CJosekiOverviewDlg& d) { Press(d.skipButton); };
  auto cancel = [](CJosekiOverviewDlg& d) { Press(d.cancelButton); };
  auto escape = [](CJosekiOverviewDlg& d) { Key(&d, WXK_ESCAPE); };
  auto closeBox = [](CJosekiOverviewDlg& d) { d.Close(); };

  // A rectangle of no width: centred on its top-left point; the close box
  // answers 2 and still saves where the box was.
  int placement[4] = {400, 300, 400, 300};
  const OverviewRun centred = RunOverview(frame_, placement, closeBox, {}, "overview");
  EXPECT_EQ(centred.answer, CJosekiOverviewDlg::kCancel);
  EXPECT_EQ(centred.rect.x, 400 - centred.rect.width / 2);
  EXPECT_EQ(centred.rect.y, 300 - centred.rect.height / 2);
  EXPECT_GE(centred.rect.width, centred.cancelButton.GetRight() + 1);
  const int saved[4] = {centred.rect.x, centred.rect.y, centred.rect.GetRight() + 1, centred.rect.GetBottom() + 1};
  EXPECT_TRUE(std::equal(placement, placement + 4, saved));

  // The saved rectangle brings the next box back to the same place.
  const OverviewRun again = RunOverview(frame_, placement, next);
  EXPECT_EQ(again.answer, CJosekiOverviewDlg::kNext);
  EXPECT_EQ(again.rect, centred.rect);

  // Too narrow and too low: widened to the Cancel button's right edge and
  // made as high as the text's top edge plus 24.
  int narrow[4] = {120, 110, 150, 112};
  const OverviewRun widened = RunOverview(frame_, narrow, skip);
  EXPECT_EQ(widened.answer, CJosekiOverviewDlg::kSkip);
  EXPECT_EQ(widened.rect, wxRect(120, 110, widened.cancelButton.GetRight() + 1, widened.editTop + 24));
  EXPECT_EQ(narrow[2], 120 + widened.rect.width);
  EXPECT_EQ(narrow[3], 110 + widened.rect.height);

  // A roomy rectangle is taken as it is.
  int roomy[4] = {50, 60, 650, 460};
  EXPECT_EQ(RunOverview(frame_, roomy, cancel).rect, wxRect(50, 60, 600, 400));
  EXPECT_EQ(roomy[2], 650);
  EXPECT_EQ(RunOverview(frame_, roomy, escape).answer, CJosekiOverviewDlg::kCancel);
  EXPECT_EQ(RunOverview(frame_, roomy, cancel).answer, CJosekiOverviewDlg::kCancel);
  // Without a rectangle the box opens where it was made.
  EXPECT_EQ(RunOverview(frame_, nullptr, next).answer, CJosekiOverviewDlg::kNext);
}

TEST_F(Panes, OverviewShowsItsTextAndStretchesIt) {
  int placement[4] = {100, 100, 400, 300};
  bool checked = false;
  RunOverview(frame_, placement, [](CJosekiOverviewDlg& d) { Press(d.nextButton); }, [&](CJosekiOverviewDlg& d) {
    EXPECT_EQ(d.GetTitle(), ToWx("棋譜鑑賞"));
    EXPECT_EQ(d.nextButton->GetLabel(), ToWx("次へ(&N)"));
    EXPECT_EQ(d.skipButton->GetLabel(), ToWx("スキップ(&S)"));
    EXPECT_EQ(d.cancelButton->GetLabel(), ToWx("キャンセル(&C)"));
    EXPECT_EQ(d.edit->GetId(), CJosekiOverviewDlg::IDC_OVERVIEW);
    ASSERT_NE(d.font, nullptr);
    EXPECT_EQ(d.font->GetPointSize(), 10);
    EXPECT_EQ(d.font->GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(d.edit->GetForegroundColour(), wxColour(128, 0, 0));
    EXPECT_EQ(d.edit->GetBackgroundColour(), *wxWHITE);
    EXPECT_NE(d.nextButton->GetForegroundColour(), wxColour(128, 0, 0));
    // CR LF and LF both break lines; the box shows "\n".
    EXPECT_EQ(d.wrapped, d.text);
    EXPECT_EQ(d.edit->GetValue(), ToWx("角換わりの基本形です。\n(先手番)"));
    d.text = "A\nB";
    d.WrapText();
    EXPECT_EQ(d.wrapped, "A\r\nB");
    d.text = "";
    d.WrapText();
    EXPECT_TRUE(d.edit->GetValue().empty());

    // Resized: the text keeps its top edge and takes the rest, wrapped
    // again for its new width.
    const int top = d.edit->GetPosition().y;
    d.text = std::string(40, 'x');
    d.SetClientSize(200, 250);
    EXPECT_TRUE(PumpUntil([&] { return d.edit->GetRect() == wxRect(0, top, 200, 250 - top); }));
    const std::string narrow = d.wrapped;
    EXPECT_NE(narrow.find("\r\n"), std::string::npos);
    d.SetClientSize(600, 250);
    EXPECT_TRUE(PumpUntil([&] { return d.edit->GetRect() == wxRect(0, top, 600, 250 - top); }));
    EXPECT_EQ(d.wrapped, d.text);
    checked = true;
  });
  EXPECT_TRUE(checked);
  // The last rectangle of the box is what was saved.
  EXPECT_EQ(placement[2] - placement[0], 600);
}

TEST_F(Panes, OverviewGoesThroughTheMessageBoxService) {
  platform::ScriptedMessageBoxService scripted;
  scripted.Answer(CJosekiOverviewDlg::kSkip);
  int placement[4] = {1, 2, 3, 4};
  EXPECT_EQ(JosekiOverviewBox(scripted, frame_, "詰将棋道場解説", "解説の文", 9, placement), CJosekiOverviewDlg::kSkip);
  ASSERT_EQ(scripted.Boxes().size(), 1u);
  EXPECT_TRUE(scripted.Boxes()[0].dialog);
  EXPECT_EQ(scripted.Boxes()[0].text, "解説の文");
  EXPECT_EQ(placement[0], 1);  // no box was shown
  // The toolkit's service shows the real box.
  ToolkitBoxes real;
  int centre[4] = {500, 400, 500, 400};
  Steps timer({Step(
      [] {
        for (wxWindow* w : wxTopLevelWindows)
          if (dynamic_cast<CJosekiOverviewDlg*>(w) != nullptr && w->IsShownOnScreen()) return true;
        return false;
      },
      [] {
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* d = dynamic_cast<CJosekiOverviewDlg*>(w)) Press(d->nextButton);
      })});
  EXPECT_EQ(JosekiOverviewBox(real, frame_, "大道棋道場解説", "解説", 9, centre), CJosekiOverviewDlg::kNext);
  EXPECT_GT(centre[2] - centre[0], 1);
}

}  // namespace
}  // namespace kvs::ui
