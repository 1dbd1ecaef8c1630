// The kit on its own: canvas, images, text, the frame's mouse routing, focus, modal view and idle
// repaint, the two-state button and the splash screen, drawing at a scale, the option menu and the
// user's settings file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/kit/CBitmap.h"
#include "editor/kit/CCanvas.h"
#include "editor/kit/CControlListener.h"
#include "editor/kit/CDrawContext.h"
#include "editor/kit/CFrame.h"
#include "editor/kit/CFrameOwner.h"
#include "editor/kit/COnOffButton.h"
#include "editor/kit/COptionMenu.h"
#include "editor/kit/CScale.h"
#include "editor/kit/CSplashScreen.h"
#include "editor/kit/CTextLabel.h"
#include "editor/kit/CTextRenderer.h"
#include "editor/kit/CUserSettings.h"
#include "editor/kit/offscreen/COffscreenWindow.h"
#include "tests/support/CanvasDetail.h"
#include "tests/support/SettingsFolder.h"

namespace {

// Opaque red and blue used by the drawing tests.
constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kBlue{0, 0, 255, 255};

TEST(Canvas, BlitSkipsTheTransparentColourOnlyWhenAsked) {
  CCanvas source(2, 1);
  // White on the left pixel, red on the right.
  source.fill(CRect{0, 0, 1, 1}, kWhiteCColor, source.bounds());
  source.fill(CRect{1, 0, 2, 1}, kRed, source.bounds());
  CCanvas target(2, 1);
  target.fill(target.bounds(), kBlue, target.bounds());
  // With the transparency flag and white as the key, the white pixel leaves the blue target pixel
  // in place.
  target.blit(source, CPoint{}, target.bounds(), target.bounds(), true, kWhiteCColor);
  EXPECT_EQ(target.pixel(0, 0), kBlue);
  EXPECT_EQ(target.pixel(1, 0), kRed);
  // Without the flag every source pixel is copied, white included.
  target.blit(source, CPoint{}, target.bounds(), target.bounds());
  EXPECT_EQ(target.pixel(0, 0), kWhiteCColor);
}

TEST(Canvas, LinesIncludeBothEndsAndStayInTheClip) {
  CCanvas c(10, 10);
  // Clip {2,0,8,10} has an exclusive right edge, so a line across the row fills columns 2 to 7
  // only.
  c.line(CPoint{0, 5}, CPoint{9, 5}, kRed, CRect{2, 0, 8, 10});
  // A fresh canvas has alpha 0 everywhere, so alpha 0 means nothing was drawn.
  EXPECT_EQ(c.pixel(1, 5).alpha, 0);
  EXPECT_EQ(c.pixel(2, 5), kRed);
  EXPECT_EQ(c.pixel(7, 5), kRed);
  EXPECT_EQ(c.pixel(8, 5).alpha, 0);
  // Both end rows, 1 and 4, are drawn; row 0 beyond them is not.
  c.line(CPoint{3, 1}, CPoint{3, 4}, kBlue, c.bounds());
  EXPECT_EQ(c.pixel(3, 1), kBlue);
  EXPECT_EQ(c.pixel(3, 4), kBlue);
  EXPECT_EQ(c.pixel(3, 0).alpha, 0);
}

// The expected size of one image, by resource id.
struct ImageSize {
  int32_t id, width, height;
};

TEST(Bitmap, TheSevenImagesHaveTheirFixedSizes) {
  // Id, width and height of each image the kit can load.
  const ImageSize sizes[] = {{100, 700, 500}, {101, 290, 140}, {102, 24, 60}, {103, 12, 7},
                             {104, 20, 26},   {105, 768, 96},  {106, 32, 32}};
  for (const ImageSize& s : sizes) {
    CBitmap* b = new CBitmap(s.id);
    EXPECT_TRUE(b->isLoaded()) << s.id;
    EXPECT_EQ(b->getWidth(), s.width) << s.id;
    EXPECT_EQ(b->getHeight(), s.height) << s.id;
    b->forget();
  }
  // An id with no image yields a bitmap that reports not loaded; it is still released with forget.
  CBitmap* missing = new CBitmap(99);
  EXPECT_FALSE(missing->isLoaded());
  missing->forget();
}

TEST(Bitmap, TwoStateImagesDifferBetweenTheirHalves) {
  // These two images hold an off state and an on state stacked vertically.
  for (int32_t id : {104, 106}) {
    CBitmap* b = new CBitmap(id);
    const CCanvas& p = *b->pixels();
    // For 104, 26 rows split into halves of 13, and each top-half pixel is compared with the one
    // 13 rows below.
    int32_t half = p.height() / 2, differing = 0;
    for (int32_t y = 0; y < half; ++y) {
      for (int32_t x = 0; x < p.width(); ++x) differing += p.pixel(x, y) != p.pixel(x, y + half);
    }
    EXPECT_GT(differing, 10) << id;
    b->forget();
  }
}

TEST(Text, TheSmallFontIsNarrowerAndTextLandsInItsBox) {
  // The normal font's width for "127" must lie between 13 and 20 pixels.
  const int32_t normal = CTextRenderer::textWidth("127", CFont::kNormalFont);
  EXPECT_GT(normal, 12);
  EXPECT_LE(normal, 20);
  EXPECT_LT(CTextRenderer::textWidth("Version 0.17", CFont::kNormalFontSmall),
            CTextRenderer::textWidth("Version 0.17", CFont::kNormalFont));
  CCanvas c(40, 20);
  CRect box{10, 0, 30, 20};
  // Draws the text centred in box, clipped to the whole canvas.
  CTextRenderer::drawText(c, c.bounds(), "88", CFont::kNormalFont, kWhiteCColor, box,
                          CHoriTxtAlign::kCenterText, true);
  // Inked pixels are those with alpha above 0; all of them must fall in the box.
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x)
      (box.pointInside(CPoint{x, y}) ? inside : outside) += c.pixel(x, y).alpha > 0;
  }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

// The frame's owner: records the begin and end of every edit the controls report (true: begin).
class RecordingOwner : public CFrameOwner {
 public:
  // Records begins as true and ends as false, in call order.
  void beginEdit(int32_t tag) override { edits.emplace_back(true, tag); }
  void endEdit(int32_t tag) override { edits.emplace_back(false, tag); }
  std::vector<std::pair<bool, int32_t>> edits;
};

// Remembers every value change it is told about.
struct Listener : CControlListener {
  std::vector<std::pair<int32_t, float>> changes;
  // Records the control's tag and value at each change.
  void valueChanged(CControl* c) override { changes.emplace_back(c->getTag(), c->getValue()); }
};

// A view that records the presses, moves and releases it receives and answers `answer` to presses.
class ProbeView : public CView {
 public:
  ProbeView(const CRect& r, CMouseEventResult a) : CView(r), answer(a) {}
  // Logs 'd' and returns answer, so a test can change what the frame does with later moves and the
  // release.
  CMouseEventResult onMouseDown(CPoint&, const int32_t&) override {
    log.push_back('d');
    return answer;
  }
  CMouseEventResult onMouseMoved(CPoint&, const int32_t&) override {
    log.push_back('m');
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseUp(CPoint&, const int32_t&) override {
    log.push_back('u');
    return kMouseEventHandled;
  }
  // Fills its whole rect red and clears its dirty flag, so idle draws it again only after it is
  // invalidated.
  void draw(CDrawContext* context) override {
    ++draws;
    context->setFillColor(kRed);
    context->fillRect(size_);
    setDirty(false);
  }
  CMouseEventResult answer;
  std::string log;
  int32_t draws = 0;
};

class KitFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 100 by 60 frame with the recording owner; the window check guards every test using the
    // fixture.
    frameHolder = std::make_unique<CFrame>(CRect{0, 0, 100, 60}, nullptr, &owner);
    frame = frameHolder.get();
    ASSERT_TRUE(frame->hasWindow());
  }
  void press(int32_t x, int32_t y, int32_t buttons = kLButton) {
    CPoint p{x, y};
    frame->onMouseDown(p, buttons);
  }
  // Releases with no buttons held.
  void release(int32_t x, int32_t y) {
    CPoint p{x, y};
    frame->onMouseUp(p, 0);
  }
  RecordingOwner owner;
  std::unique_ptr<CFrame> frameHolder;
  CFrame* frame = nullptr;
};

TEST_F(KitFrame, PressesGoToTheTopmostHitChildAndItsMovesAndReleaseFollowIt) {
  // Three views; hidden is added last, over the same spot as above, but is invisible.
  auto* below = new ProbeView(CRect{0, 0, 50, 50}, kMouseEventHandled);
  auto* above = new ProbeView(CRect{20, 20, 40, 40}, kMouseEventHandled);
  auto* hidden = new ProbeView(CRect{20, 20, 40, 40}, kMouseEventHandled);
  hidden->setVisible(false);
  frame->addView(below);
  frame->addView(above);
  frame->addView(hidden);
  // The press at (30,30) hits above as the topmost visible view; the move and release at (5,5)
  // still go to it, although that point lies outside it.
  press(30, 30);
  CPoint far{5, 5};
  frame->onMouseMoved(far, kLButton);
  release(5, 5);
  EXPECT_EQ(above->log, "dmu");
  EXPECT_EQ(below->log, "");
  EXPECT_EQ(hidden->log, "");
  // A press at (5,5) now lies only in below.
  press(5, 5);
  EXPECT_EQ(below->log, "d");
  // A view that wants no moves or release gets none.
  below->answer = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  press(5, 5);
  frame->onMouseMoved(far, kLButton);
  release(5, 5);
  // below got only the two presses.
  EXPECT_EQ(below->log, "dd");
}

TEST_F(KitFrame, EveryPressClearsTheFocusAndAModalViewTakesAllPresses) {
  auto* view = new ProbeView(CRect{0, 0, 50, 50}, kMouseEventHandled);
  frame->addView(view);
  frame->setFocusView(view);
  // A press on no view still clears the focus and records the buttons together with their
  // modifiers.
  press(70, 50, kRButton | kShift);
  EXPECT_EQ(frame->getFocusView(), nullptr);
  EXPECT_EQ(frame->getCurrentMouseButtons(), kRButton | kShift);
  ProbeView modal(CRect{60, 0, 100, 20}, kMouseDownEventHandledButDontNeedMovedOrUpEvents);
  // The modal view gets the press at (10,10) even though the point lies outside it, and the view
  // underneath gets none.
  frame->setModalView(&modal);
  press(10, 10);
  EXPECT_EQ(view->log, "");
  EXPECT_EQ(modal.log, "d");
  frame->setModalView(nullptr);
  // Once the modal view is cleared, presses reach the view again.
  press(10, 10);
  EXPECT_EQ(view->log, "d");
}

TEST_F(KitFrame, IdleRepaintsADirtyViewFromTheBackgroundUpAndShowsOnlyThatArea) {
  auto* a = new ProbeView(CRect{0, 0, 10, 10}, kMouseEventHandled);
  auto* b = new ProbeView(CRect{50, 0, 60, 10}, kMouseEventHandled);
  frame->addView(a);
  frame->addView(b);
  auto* window = static_cast<COffscreenWindow*>(frame->getWindow());
  frame->idle();  // first paint: everything
  // takeShownArea returns the area shown since its previous call.
  EXPECT_EQ(window->takeShownArea(), (CRect{0, 0, 100, 60}));
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  frame->idle();
  // An idle with nothing dirty shows nothing and draws nothing.
  EXPECT_TRUE(window->takeShownArea().isEmpty());
  b->invalid();
  // Only b is redrawn and only its rect is shown; the canvas holds its red there.
  frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 2);
  EXPECT_EQ(window->takeShownArea(), (CRect{50, 0, 60, 10}));
  EXPECT_EQ(frame->getCanvas().pixel(55, 5), kRed);
}

TEST_F(KitFrame, OnOffButtonTogglesDrawsItsHalvesAndBracketsTheListenerWithEditRequests) {
  Listener listener;
  CBitmap* image = new CBitmap(104);
  // A 20 by 13 button, half the height of the 20 by 26 image, with tag 7.
  auto* button = new COnOffButton(CRect::ofSize(10, 10, 20, 13), &listener, 7, image);
  // The button keeps its own reference, so the test's reference can be released.
  image->forget();
  frame->addView(button);
  frame->idle();
  // Compares the button's area on the canvas with half 0 (top) or half 1 (bottom) of the image, 13
  // rows per half.
  auto sameAsImage = [&](int32_t half) {
    for (int32_t y = 0; y < 13; ++y) {
      for (int32_t x = 0; x < 20; ++x) {
        if (frame->getCanvas().pixel(10 + x, 10 + y) != image->pixels()->pixel(x, y + 13 * half))
          return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(sameAsImage(0));
  // A left press turns it on, shows the lower half and takes the focus.
  press(15, 15);
  EXPECT_EQ(button->getValue(), 1.0f);
  EXPECT_TRUE(sameAsImage(1));
  EXPECT_EQ(frame->getFocusView(), button);
  // A right press leaves the value as it is and adds no edit.
  press(15, 15, kRButton);
  EXPECT_EQ(button->getValue(), 1.0f);
  press(15, 15);
  EXPECT_EQ(button->getValue(), 0.0f);
  // Two left presses give two changes, each bracketed by a begin edit and an end edit.
  EXPECT_EQ(listener.changes, (std::vector<std::pair<int32_t, float>>{{7, 1.0f}, {7, 0.0f}}));
  const std::vector<std::pair<bool, int32_t>> edits{{true, 7}, {false, 7}, {true, 7}, {false, 7}};
  EXPECT_EQ(owner.edits, edits);
}

TEST_F(KitFrame, SplashScreenOpensOnALeftClickAndItsPictureClosesIt) {
  CBitmap* picture = new CBitmap(101);
  // The splash screen reacts to presses in its own rect {0,0,20,20}, and the picture appears in
  // {40,10,90,50}.
  auto* splash =
      new CSplashScreen(CRect{0, 0, 20, 20}, nullptr, 99, picture, CRect{40, 10, 90, 50}, CPoint{});
  picture->forget();
  frame->addView(splash);
  // A right press does not open it.
  press(5, 5, kRButton);
  EXPECT_EQ(frame->getModalView(), nullptr);
  press(5, 5);
  EXPECT_EQ(splash->getValue(), 1.0f);
  ASSERT_NE(frame->getModalView(), nullptr);
  frame->idle();
  // Picture pixel (5,5) lands at (45,15), offset by the picture rect's corner.
  EXPECT_EQ(frame->getCanvas().pixel(45, 15), picture->pixels()->pixel(5, 5));
  press(5, 5);  // outside the picture: nothing
  EXPECT_EQ(splash->getValue(), 1.0f);
  // A press inside the picture closes it and clears the modal view.
  press(60, 30);
  EXPECT_EQ(splash->getValue(), 0.0f);
  EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(KitFrame, TextLabelDrawsWhiteTextOnBlackByDefault) {
  // A label with no colours set.
  auto* label = new CTextLabel(CRect::ofSize(10, 10, 30, 16), "88");
  frame->addView(label);
  frame->idle();
  int32_t white = 0, black = 0;
  // Counts light pixels and pure black pixels over the label's 30 by 16 rect.
  for (int32_t y = 10; y < 26; ++y) {
    for (int32_t x = 10; x < 40; ++x) {
      CColor c = frame->getCanvas().pixel(x, y);
      white += c.red > 200 && c.green > 200;
      black += c == kBlackCColor;
    }
  }
  EXPECT_GT(white, 5);
  EXPECT_GT(black, 200);
}

// Scales with whole and fractional pixels per unit.
constexpr double kFactors[] = {1.0, 1.25, 1.5, 1.75, 2.0, 1.3, 2.6};

TEST(Scale, EveryUnitOwnsTheRunOfPixelsUpToTheNextAndPixelsFindTheirUnit) {
  for (double f : kFactors) {
    // Each factor is checked from the origin and from an offset origin.
    for (CPoint origin : {CPoint{0, 0}, CPoint{240, 207}}) {
      const CScale s{f, origin};
      EXPECT_EQ(s.x(0), 0);
      for (int32_t u = -3; u < 710; ++u) {
        // The pixel run of unit u is from x(u) up to x(u+1). It is at least 2 long at factor 2 or
        // more, and never longer than the factor's whole part plus one.
        const int32_t first = s.x(u), next = s.x(u + 1);
        ASSERT_GE(next - first, f >= 2.0 ? 2 : 1) << f << " " << u;
        ASSERT_LE(next - first, static_cast<int32_t>(f) + 1) << f << " " << u;
        // Every pixel of the run maps back to u.
        for (int32_t p = first; p < next; ++p) ASSERT_EQ(s.toUnits(CPoint{p, p}).x, u) << f << " " << p;
      }
    }
    // From origin 0, unit 700 rounds to the nearest pixel: 910 at 1.3, 875 at 1.25.
    EXPECT_EQ(CScale{f}.x(700), static_cast<int32_t>(700 * f + 0.5)) << f;
  }
  EXPECT_EQ(CScale{1.0}.toPixels(CRect{3, 4, 50, 60}), (CRect{3, 4, 50, 60}));
  // The line width is 2 at factor 2 and 1 at 1.25.
  EXPECT_EQ(CScale{2.0}.lineWidth(), 2);
  EXPECT_EQ(CScale{1.25}.lineWidth(), 1);
  // Size 12 at factor 1.5 gives 18.
  EXPECT_EQ(CScale{1.5}.fontSize(12), 18);
  // Factors are held to the range 1 to 3, and NaN falls back to 1.
  EXPECT_EQ(CScale::clamp(0.5), 1.0);
  EXPECT_EQ(CScale::clamp(9.0), 3.0);
  EXPECT_EQ(CScale::clamp(std::nan("")), 1.0);
}

TEST(Scale, AContextDrawsLinesAndFramesOneUnitWide) {
  CCanvas c(80, 80);
  // A 2x context on an 80 by 80 canvas, giving 40 by 40 units.
  CDrawContext context(c, CScale{2.0}, 40, 40);
  context.setFrameColor(kRed);
  context.frameRect(CRect{10, 10, 20, 20});
  // Unit rows 10 and 19 and columns 10 and 19 are two pixels each: 20-21 and 38-39.
  for (int32_t p : {20, 21, 38, 39}) {
    EXPECT_EQ(c.pixel(30, p), kRed) << p;
    EXPECT_EQ(c.pixel(p, 30), kRed) << p;
  }
  // The frame is one unit wide: pixel 22 inside it and pixel 40 past its edge stay blank, as does
  // column 19 before it.
  EXPECT_EQ(c.pixel(30, 22).alpha, 0);
  EXPECT_EQ(c.pixel(30, 40).alpha, 0);
  EXPECT_EQ(c.pixel(19, 30).alpha, 0);
  // The clip is in units too.
  context.setClipRect(CRect{0, 0, 5, 40});
  context.moveTo(CPoint{0, 30});
  context.lineTo(CPoint{39, 30});
  // Unit row 30 is pixel rows 60 and 61; column 9 is drawn, column 10 is clipped.
  EXPECT_EQ(c.pixel(9, 61), kRed);
  EXPECT_EQ(c.pixel(10, 60).alpha, 0);
}

TEST(Scale, TextIsSetAtTheScaledSizeNotEnlarged) {
  CCanvas one(40, 20), two(80, 40);
  // The same text drawn at 1x on 40 by 20 pixels and at 2x on 80 by 40.
  CDrawContext small(one), large(two, CScale{2.0}, 40, 20);
  for (CDrawContext* context : {&small, &large}) {
    context->setFontColor(kWhiteCColor);
    context->drawString("88", CRect{0, 0, 40, 20});
  }
  int32_t doubledDiffer = 0, inked = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      // Compares each 2x pixel with the 1x pixel it would copy if the text were merely enlarged.
      doubledDiffer += two.pixel(x, y) != one.pixel(x / 2, y / 2);
      inked += two.pixel(x, y).alpha > 0;
    }
  }
  // At least 80 pixels are inked, and over a quarter of them differ from plain doubling.
  EXPECT_GT(inked, 4 * 20);
  EXPECT_GT(doubledDiffer, inked / 4);
  EXPECT_GT(finerThanDoubled(two, two.bounds()), 20);
  // Text width grows with font size: size 24 is nearly twice as wide as size 12.
  EXPECT_GT(CTextRenderer::textWidth("127", 24), 2 * CTextRenderer::textWidth("127", 12) - 3);
}

TEST(Scale, ImagesAreTheOnesDrawnForTheScaleOrResampledFromALargerOne) {
  CBitmap* panel = new CBitmap(100);
  // At 2x the panel has its own image, twice 700 by 500.
  const CCanvas* at2 = panel->pixelsAt(2.0);
  ASSERT_NE(at2, nullptr);
  EXPECT_EQ(at2->width(), 1400);
  EXPECT_EQ(at2->height(), 1000);
  // Drawn at 2x: the captions' edges have detail finer than two pixels.
  EXPECT_GT(finerThanDoubled(*at2, CRect{0, 0, 1400, 1000}), 2000);
  // At 1.3 the image is resampled to 910 by 650, the scaled panel size.
  const CCanvas* at13 = panel->pixelsAt(1.3);
  ASSERT_NE(at13, nullptr);
  EXPECT_EQ(at13->width(), 910);
  EXPECT_EQ(at13->height(), 650);
  // At 1x the base pixels themselves are returned.
  EXPECT_EQ(panel->pixelsAt(1.0), panel->pixels());
  panel->forget();

  // The handle's see-through corners stay see-through when resampled; its body stays opaque.
  CBitmap* handle = new CBitmap(103);
  // White marks the see-through pixels of the handle.
  handle->setTransparentColor(kWhiteCColor);
  for (double f : {1.5, 1.3, 2.6}) {
    const CCanvas* p = handle->pixelsAt(f);
    ASSERT_NE(p, nullptr);
    // For example, 12 units at 1.5 give 18 pixels.
    EXPECT_EQ(p->width(), CScale{f}.x(12)) << f;
    // The corner keeps white's RGB, so it is still keyed out; the centre is opaque and not white.
    EXPECT_TRUE(p->pixel(0, 0).sameRgb(kWhiteCColor)) << f;
    EXPECT_EQ(p->pixel(p->width() / 2, p->height() / 2).alpha, 255) << f;
    EXPECT_FALSE(p->pixel(p->width() / 2, p->height() / 2).sameRgb(kWhiteCColor)) << f;
  }
  handle->forget();
}

TEST_F(KitFrame, AtAScaleTheCanvasGrowsWhileViewsMouseAndRepaintsStayInUnits) {
  auto* view = new ProbeView(CRect{10, 10, 30, 26}, kMouseEventHandled);
  frame->addView(view);
  // At 1.5 the 100 by 60 frame needs a 150 by 90 canvas.
  frame->setScale(1.5);
  EXPECT_EQ(frame->getCanvas().width(), 150);
  EXPECT_EQ(frame->getCanvas().height(), 90);
  auto* window = static_cast<COffscreenWindow*>(frame->getWindow());
  // Drops any area shown before, so the next check sees only this idle's area.
  window->takeShownArea();
  frame->idle();
  EXPECT_EQ(window->takeShownArea(), (CRect{0, 0, 150, 90})) << "everything is shown anew";
  // View {10,10,30,26} covers pixels 15 to 44 across and 15 to 38 down, so (44,38) is its last red
  // pixel and (45,39) lies past it.
  EXPECT_EQ(frame->getCanvas().pixel(15, 15), kRed);
  EXPECT_EQ(frame->getCanvas().pixel(44, 38), kRed);
  EXPECT_NE(frame->getCanvas().pixel(45, 39), kRed);
  EXPECT_NE(frame->getCanvas().pixel(14, 14), kRed);
  view->invalid();
  frame->idle();
  // Repainting the view shows exactly its scaled rect.
  EXPECT_EQ(window->takeShownArea(), (CRect{15, 15, 45, 39}));
  // A window pixel inside the view reaches it as its unit.
  CPoint where = frame->toUnits(CPoint{44, 38});
  // 44/1.5 is about 29.3 and 38/1.5 is about 25.3, which fall in units 29 and 25.
  EXPECT_EQ(where.x, 29);
  EXPECT_EQ(where.y, 25);
  // onMouseDown takes units, so the converted point hits the view.
  frame->onMouseDown(where, kLButton);
  EXPECT_EQ(view->log, "d");
  // Back at 1x the canvas shrinks to the frame's size.
  frame->setScale(1.0);
  EXPECT_EQ(frame->getCanvas().width(), 100);
}

TEST_F(KitFrame, AMenuReportsTheItemClickedAndClosesOnAnyPress) {
  frame->addView(new ProbeView(CRect{0, 0, 20, 20}, kMouseEventHandled));
  std::vector<CPoint> backgroundPresses;
  // The callback sees presses that reach no view.
  frame->setBackgroundPress([&](CPoint p) { backgroundPresses.push_back(p); });
  press(10, 10, kRButton);  // on a view
  // Left presses on the background do not call it; only the right press below does.
  press(50, 30, kLButton);  // the left button
  EXPECT_TRUE(backgroundPresses.empty());
  press(50, 30, kRButton);
  ASSERT_EQ(backgroundPresses.size(), 1u);
  EXPECT_EQ(backgroundPresses[0].x, 50);

  std::vector<int32_t> chosen;
  // Three items with item 1 marked; the callback receives the index of the clicked item.
  auto menu = std::make_unique<COptionMenu>(std::vector<std::string>{"One", "Two", "Three"}, 1,
                                            [&](int32_t i) { chosen.push_back(i); });
  // Placed at the frame's lower right corner, the menu is pushed back inside the frame.
  menu->placeAt(CPoint{80, 50}, CRect{0, 0, 100, 60});
  const CRect inside{0, 0, 100, 60};
  // Moved up and left from the corner of the small frame as far as it goes.
  EXPECT_EQ(menu->getViewSize().left, 0);
  EXPECT_EQ(menu->getViewSize().bottom, inside.bottom);
  COptionMenu* shown = menu.get();
  // popup takes ownership and makes the menu the modal view.
  ASSERT_TRUE(frame->popup(std::move(menu)));
  EXPECT_EQ(frame->getModalView(), shown);
  frame->idle();
  const CRect second = shown->itemRect(1);
  // A press on the second item reports 1 and closes the menu.
  press(second.left + 5, second.top + 5);
  EXPECT_EQ(chosen, std::vector<int32_t>{1});
  EXPECT_EQ(frame->getModalView(), nullptr);
  frame->idle();

  auto again = std::make_unique<COptionMenu>(std::vector<std::string>{"One"}, -1,
                                             [&](int32_t i) { chosen.push_back(i); });
  again->placeAt(CPoint{0, 0}, inside);
  ASSERT_TRUE(frame->popup(std::move(again)));
  press(90, 55);  // outside the menu
  // The press outside closes the menu with no choice reported.
  EXPECT_EQ(chosen.size(), 1u);
  EXPECT_EQ(frame->getPopup(), nullptr);
}

TEST(UserSettings, KeysAreSetReadAndRemovedAndABrokenFileReadsAsEmpty) {
  const SettingsFolder folder;
  CUserSettings settings("Kit Test", "test.conf");
  // The path joins the folder's path, the product name and the file name.
  EXPECT_EQ(settings.path(), folder.path() / "Kit Test" / "test.conf");
  EXPECT_EQ(settings.get("zoom"), "") << "no file yet";
  EXPECT_TRUE(settings.set("zoom", "150")) << "the product's folder is made for the first write";
  EXPECT_TRUE(settings.set("other", "x"));
  // A second object reads the same file, so the value reached the disk.
  EXPECT_EQ(CUserSettings("Kit Test", "test.conf").get("zoom"), "150");
  EXPECT_TRUE(settings.set("zoom", "200"));
  EXPECT_EQ(settings.get("zoom"), "200");
  EXPECT_EQ(settings.get("other"), "x");
  // Setting an empty value removes the key while the others stay.
  EXPECT_TRUE(settings.set("zoom", ""));
  EXPECT_EQ(settings.get("zoom"), "");
  EXPECT_EQ(settings.get("other"), "x");
  // Overwrites the file with seven bytes, including a zero and 0xff, after which the key is no
  // longer read.
  std::ofstream(settings.path(), std::ios::binary) << std::string("\0\xff zoom", 7);
  EXPECT_EQ(settings.get("zoom"), "");
  // A file where the product's folder should be: nothing can be written, nothing is read.
  std::filesystem::remove_all(folder.path() / "Kit Test");
  // A plain file stands where the product folder would have to be made.
  std::ofstream(folder.path() / "Kit Test") << "in the way";
  EXPECT_FALSE(settings.set("zoom", "150"));
  EXPECT_EQ(settings.get("zoom"), "");
}

}  // namespace
