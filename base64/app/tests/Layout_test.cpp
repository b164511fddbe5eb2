// The window as it opens: caption, places and sizes, anchors on resize, tab order.
#include "WindowTestSupport.h"
#include "shell/ShellFolders.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextBlock>
#include <QTextLayout>

namespace base64::testing {
namespace {

using LayoutTest = WindowTest;

// Checks the window as constructed and shown by WindowTest::SetUp, before any user action:
// caption, code page list and its default, output folder, read-only flags, control places and the
// two file dialogs' settings.
TEST_F(LayoutTest, OpensAsDesignedWithUtf8SelectedAndTheDocumentsFolder) {
  EXPECT_EQ(form->windowTitle(), u"Base64 Encoder / Decoder"_qs);
  EXPECT_EQ(form->size(), QSize(551, 476));
  EXPECT_EQ(form->pos(), QPoint(0, 0));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->rgCodePage->title(), u"Encoding"_qs);
  EXPECT_EQ(form->rgCodePage->items(), (QStringList{u"Binary"_qs, u"UTF-8"_qs, u"ISO-8859-1"_qs, u"ISO-8859-2"_qs,
                                                    u"ISO-8859-5"_qs, u"ISO-8859-15"_qs, u"Latin-1"_qs}));
  // Index 1 is UTF-8, since Binary holds index 0 in the item list above.
  EXPECT_EQ(form->rgCodePage->itemIndex(), 1);
  EXPECT_EQ(ItemCodePages, (std::array<unsigned, 6>{65001, 28591, 28592, 28595, 28605, 1252}));
  EXPECT_EQ(form->destDir().toStdU16String(), util::PersonalFolder());
  EXPECT_TRUE(form->meOutput->isReadOnly());
  EXPECT_FALSE(form->meInput->isReadOnly());
  EXPECT_TRUE(input().isEmpty());
  EXPECT_TRUE(output().isEmpty());
  EXPECT_EQ(form->Label1->text(), u"Text to be encoded or decoded"_qs);
  EXPECT_EQ(form->Label2->text(), u"Decoded or encoded text"_qs);

  // First sizing already ran the resize rule: half of 476 is 238.
  struct Place {
    QWidget* control;
    QRect geometry;
  } places[] = {
      {form->meInput, {15, 25, 421, 206}},  {form->meOutput, {15, 260, 421, 206}},
      {form->bbEncode, {445, 260, 96, 41}}, {form->bbDecode, {445, 310, 96, 41}},
      {form->bbPaste, {445, 25, 96, 41}},   {form->bbCopy, {445, 380, 96, 41}},
      {form->bbQuit, {445, 425, 96, 41}},   {form->rgCodePage, {445, 75, 96, 166}},
  };
  // The object name is streamed so that a failing comparison says which control was misplaced.
  for (const Place& p : places) EXPECT_EQ(p.control->geometry(), p.geometry) << p.control->objectName().toStdString();
  EXPECT_EQ(form->Label1->pos(), QPoint(15, 10));
  EXPECT_EQ(form->Label2->pos(), QPoint(15, 245));
  // Labels fit their captions.
  for (QLabel* label : {form->Label1, form->Label2}) EXPECT_GE(label->width(), label->sizeHint().width());

  EXPECT_EQ(form->OpenDialog.title, u"Select file to encoded"_qs);
  EXPECT_EQ(form->OpenDialog.filter, u"all files |*.*"_qs);
  EXPECT_FALSE(form->OpenDialog.fileMustExist);  // a typed name need not exist, its folder must
  EXPECT_TRUE(form->OpenDialog.pathMustExist);
  EXPECT_EQ(form->SaveDialog.title, u"Save decoded text to file"_qs);
  EXPECT_EQ(form->SaveDialog.filter, u"all files |*.*"_qs);
  EXPECT_TRUE(form->SaveDialog.confirmOverwrite);
  EXPECT_TRUE(form->SaveDialog.pathMustExist);
}

// The numbers follow one rule: the right column sits at width minus 106 (551 gives 445, 651 gives
// 545), the boxes are width minus 130 wide (421, 521), meInput is half the height minus 32 tall
// (238 gives 206, 288 gives 256), and Label2, meOutput and bbEncode sit 7 and 22 below the half.
TEST_F(LayoutTest, ResizingKeepsAnchorsAndSplitsTheHeightBetweenTheBoxes) {
  form->resize(651, 577);  // half of 577 is 288
  EXPECT_EQ(form->meInput->geometry(), QRect(15, 25, 521, 256));
  EXPECT_EQ(form->meOutput->geometry(), QRect(15, 310, 521, 256));
  EXPECT_EQ(form->Label2->pos(), QPoint(15, 295));
  EXPECT_EQ(form->bbEncode->geometry(), QRect(545, 310, 96, 41));
  EXPECT_EQ(form->bbDecode->geometry(), QRect(545, 360, 96, 41));
  EXPECT_EQ(form->bbPaste->geometry(), QRect(545, 25, 96, 41));
  EXPECT_EQ(form->rgCodePage->geometry(), QRect(545, 75, 96, 166));
  // Copy and Quit keep their distance from the bottom edge: 476 minus 96 is 380 and 577 minus 96
  // is 481; Quit sits at 51 above it.
  EXPECT_EQ(form->bbCopy->geometry(), QRect(545, 481, 96, 41));
  EXPECT_EQ(form->bbQuit->geometry(), QRect(545, 526, 96, 41));
  EXPECT_EQ(form->Label1->pos(), QPoint(15, 10));

  // Shrinking back must land on the opening geometry exactly, so repeated resizes cannot drift.
  form->resize(551, 476);
  EXPECT_EQ(form->meInput->height(), 206);
  EXPECT_EQ(form->bbEncode->y(), 260);
  EXPECT_EQ(form->bbDecode->y(), 310);
  EXPECT_EQ(form->meOutput->y(), 260);
  EXPECT_EQ(form->meOutput->height(), 206);
  EXPECT_EQ(form->Label2->y(), 245);
  EXPECT_EQ(form->bbQuit->geometry(), QRect(445, 425, 96, 41));
}

TEST_F(LayoutTest, AtTheMinimumSizeNoControlsOverlap) {
  EXPECT_LE(form->minimumWidth(), 551);
  EXPECT_LE(form->minimumHeight(), 476);
  // Qt clamps a resize below the minimum size, so the window ends up at exactly minimumSize.
  form->resize(100, 100);  // held at the minimum
  EXPECT_EQ(form->size(), form->minimumSize());
  // Direct children only: the radio buttons inside the group are not compared against the group
  // that contains them.
  const QList<QWidget*> controls = form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_GE(controls.size(), 10);
  for (QWidget* a : controls) {
    EXPECT_TRUE(form->rect().contains(a->geometry())) << a->objectName().toStdString();
    for (QWidget* b : controls) {
      // Comparing pointers checks each unordered pair once and skips a control against itself.
      if (a >= b) continue;
      EXPECT_FALSE(a->geometry().intersects(b->geometry()))
          << a->objectName().toStdString() << " and " << b->objectName().toStdString();
    }
  }
}

TEST_F(LayoutTest, Base64OutputShowsEachLineAsOneScreenLineInAFixedPitchFont) {
  // 57 bytes fill one 76-character line, so 181 bytes give three full lines and a fourth of 16
  // characters, 10 bytes rounded up to four groups with padding.
  const std::string data(57 * 3 + 10, 'x');  // three full lines and a short one
  setInput(Latin1Text(data));
  select(Latin1);
  click(form->bbEncode);
  const QFontMetrics metrics(form->meOutput->font());
  // Equal advances for these sample characters stand in for a fixed-pitch font check.
  for (QChar c : u"W+/i0"_qs) EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance(u'A'));
  EXPECT_EQ(form->meOutput->lineWrapMode(), QPlainTextEdit::NoWrap);
  // lineCount counts the screen lines of each block after layout, so a wrapped Base64 line would
  // push the total above four.
  int screenLines = 0;
  for (QTextBlock block = form->meOutput->document()->begin(); block.isValid(); block = block.next())
    screenLines += block.layout()->lineCount();
  EXPECT_EQ(screenLines, 4);

  // Decoded text wraps at the box's edge again, in the window's face.
  click(form->bbDecode);
  // After decoding the box goes back to wrapping and to the window's own font, undoing the
  // encoding layout.
  EXPECT_EQ(form->meOutput->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(form->meOutput->font(), form->font());
}

TEST_F(LayoutTest, TabVisitsTheControlsInTheirOrderAndTheGroupOnce) {
  std::vector<QWidget*> order;
  // Walks the focus chain once round from meInput, keeping only visible widgets that Tab can
  // reach.
  QWidget* w = form->meInput;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible()) order.push_back(w);
    w = w->nextInFocusChain();
  } while (w != form->meInput);
  const std::vector<QWidget*> expected = {
      form->meInput, form->meOutput, form->bbEncode, form->bbDecode,
      form->bbPaste, form->bbCopy,   form->bbQuit,   form->rgCodePage->button(Utf8)};
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(form->meInput->tabChangesFocus());  // Tab moves on instead of typing a tab
}

}  // namespace
}  // namespace base64::testing
