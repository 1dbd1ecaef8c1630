// The tone display: algorithm picture by CON and the envelope schematic over the grid, with the
// magnified column while the left button is held.
#include "editor/CDisp.h"
#include "editor/kit/CBitmap.h"
#include "tests/editor/EditorFixture.h"

namespace {

constexpr CColor kC2Red{255, 0, 0, 255};

using Display = EditorFixture;

bool isRed(const CCanvas& c, int32_t x, int32_t y) {
  return c.pixel(x, y) == kC2Red;
}

TEST_F(Display, TheDefaultToneDrawsAttackSustainAndReleaseInTheLastOperatorsColour) {
  const CCanvas& c = form->getCanvas();
  // Vertical attack at x 375 from the bottom to the top.
  for (int32_t y = 22; y <= 118; y += 8) EXPECT_TRUE(isRed(c, 375, y)) << y;
  // Along the top to key-off at x 447.
  for (int32_t x = 375; x <= 447; x += 8) EXPECT_TRUE(isRed(c, x, 22)) << x;
  EXPECT_FALSE(isRed(c, 449, 22));
  // The release reaches the bottom at x 459.
  EXPECT_TRUE(isRed(c, 459, 118));
  EXPECT_FALSE(isRed(c, 462, 118));
}

TEST_F(Display, ASilentOperatorShowsOnlyTheBottomLine) {
  for (ToneOperator& op : tone().op) storeField(op.TL, 127);
  storeField(tone().op[kStoreM1].AR, 0);
  form->invalid();
  editor->idle();
  const CCanvas& c = form->getCanvas();
  for (int32_t x = 375; x <= 471; x += 8) EXPECT_TRUE(isRed(c, x, 118)) << x;
  EXPECT_FALSE(isRed(c, 375, 60));
  EXPECT_FALSE(isRed(c, 400, 22));
}

TEST_F(Display, TheAlgorithmButtonsSwapThePicture) {
  CBitmap* algorithms = new CBitmap(105);
  auto shows = [&](int32_t con) {
    for (int32_t y = 0; y < 96; y += 3) {
      for (int32_t x = 0; x < 96; x += 3) {
        if (form->getCanvas().pixel(225 + x, 25 + y) != algorithms->pixels()->pixel(96 * con + x, y))
          return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(shows(0));
  for (int32_t con : {7, 3}) {
    clickControl(66 + con, 5);
    editor->idle();
    EXPECT_TRUE(shows(con)) << con;
    EXPECT_FALSE(shows(0)) << con;
  }
  algorithms->forget();
}

TEST_F(Display, AConnectionBeyondTheEightPicturesShowsTheBackground) {
  CBitmap* background = new CBitmap(100);
  for (int32_t con : {8, 200}) {
    storeField(tone().CON, con);
    form->invalid();
    editor->idle();
    int32_t differing = 0;
    for (int32_t y = 25; y < 121; ++y) {
      for (int32_t x = 225; x < 321; ++x) {
        differing += form->getCanvas().pixel(x, y) != background->pixels()->pixel(x, y);
      }
    }
    EXPECT_EQ(differing, 0) << con;
  }
  background->forget();
}

TEST_F(Display, HoldingTheButtonOverAGridColumnMagnifiesIt) {
  CDisp* display = form->getDisplay();
  // A long release (RR 1) so the magnified view has a curve to show: column 3 starts at time 14.
  for (ToneOperator& op : tone().op) storeField(op.RR, 1);
  press(375 + 6 * 2 + 1, 60);
  EXPECT_EQ(display->getZoomColumn(), 3);
  editor->idle();
  // At 127/7 times the width the attack (time 0.8) lies left of the grid; the top line runs across it.
  EXPECT_TRUE(isRed(form->getCanvas(), 420, 22));
  EXPECT_FALSE(isRed(form->getCanvas(), 375, 60));
  move(375 + 1, 60);
  EXPECT_EQ(display->getZoomColumn(), 1);
  move(300, 60);  // outside every column: unchanged
  EXPECT_EQ(display->getZoomColumn(), 1);
  release(300, 60);
  EXPECT_EQ(display->getZoomColumn(), 0);
  editor->idle();
  EXPECT_TRUE(isRed(form->getCanvas(), 375, 60));
  // A press over the algorithm picture changes nothing but repaints the display.
  editor->idle();
  press(250, 60);
  EXPECT_EQ(display->getZoomColumn(), 0);
  EXPECT_TRUE(display->isDirty());
  release(250, 60);
  EXPECT_EQ(form->getFocusView(), nullptr) << "the display never takes the focus";
}

}  // namespace
