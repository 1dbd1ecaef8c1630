// The kit on its own: canvas, images, text, the frame's mouse routing, focus, modal view and idle
// repaint, the two-state button and the splash screen.
#include <gtest/gtest.h>

#include <vector>

#include "editor/kit/AEffGUIEditor.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CCanvas.h"
#include "editor/kit/CControlListener.h"
#include "editor/kit/CDrawContext.h"
#include "editor/kit/CFrame.h"
#include "editor/kit/COnOffButton.h"
#include "editor/kit/CSplashScreen.h"
#include "editor/kit/CTextLabel.h"
#include "editor/kit/CTextRenderer.h"
#include "editor/kit/offscreen/COffscreenWindow.h"
#include "vst/AudioEffectX.h"

namespace {

constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kBlue{0, 0, 255, 255};

TEST(Canvas, BlitSkipsTheTransparentColourOnlyWhenAsked) {
  CCanvas source(2, 1);
  source.fill(CRect{0, 0, 1, 1}, kWhiteCColor, source.bounds());
  source.fill(CRect{1, 0, 2, 1}, kRed, source.bounds());
  CCanvas target(2, 1);
  target.fill(target.bounds(), kBlue, target.bounds());
  target.blit(source, CPoint{}, target.bounds(), target.bounds(), true, kWhiteCColor);
  EXPECT_EQ(target.pixel(0, 0), kBlue);
  EXPECT_EQ(target.pixel(1, 0), kRed);
  target.blit(source, CPoint{}, target.bounds(), target.bounds());
  EXPECT_EQ(target.pixel(0, 0), kWhiteCColor);
}

TEST(Canvas, LinesIncludeBothEndsAndStayInTheClip) {
  CCanvas c(10, 10);
  c.line(CPoint{0, 5}, CPoint{9, 5}, kRed, CRect{2, 0, 8, 10});
  EXPECT_EQ(c.pixel(1, 5).alpha, 0);
  EXPECT_EQ(c.pixel(2, 5), kRed);
  EXPECT_EQ(c.pixel(7, 5), kRed);
  EXPECT_EQ(c.pixel(8, 5).alpha, 0);
  c.line(CPoint{3, 1}, CPoint{3, 4}, kBlue, c.bounds());
  EXPECT_EQ(c.pixel(3, 1), kBlue);
  EXPECT_EQ(c.pixel(3, 4), kBlue);
  EXPECT_EQ(c.pixel(3, 0).alpha, 0);
}

struct ImageSize {
  int32_t id, width, height;
};

TEST(Bitmap, TheSevenImagesHaveTheirFixedSizes) {
  const ImageSize sizes[] = {{100, 700, 500}, {101, 290, 140}, {102, 24, 60}, {103, 12, 7},
                             {104, 20, 26},   {105, 768, 96},  {106, 32, 32}};
  for (const ImageSize& s : sizes) {
    CBitmap* b = new CBitmap(s.id);
    EXPECT_TRUE(b->isLoaded()) << s.id;
    EXPECT_EQ(b->getWidth(), s.width) << s.id;
    EXPECT_EQ(b->getHeight(), s.height) << s.id;
    b->forget();
  }
  CBitmap* missing = new CBitmap(99);
  EXPECT_FALSE(missing->isLoaded());
  missing->forget();
}

TEST(Bitmap, TwoStateImagesDifferBetweenTheirHalves) {
  for (int32_t id : {104, 106}) {
    CBitmap* b = new CBitmap(id);
    const CCanvas& p = *b->pixels();
    int32_t half = p.height() / 2, differing = 0;
    for (int32_t y = 0; y < half; ++y) {
      for (int32_t x = 0; x < p.width(); ++x) differing += p.pixel(x, y) != p.pixel(x, y + half);
    }
    EXPECT_GT(differing, 10) << id;
    b->forget();
  }
}

TEST(Text, TheSmallFontIsNarrowerAndTextLandsInItsBox) {
  const int32_t normal = CTextRenderer::textWidth("127", CFont::kNormalFont);
  EXPECT_GT(normal, 12);
  EXPECT_LE(normal, 20);
  EXPECT_LT(CTextRenderer::textWidth("Version 0.17", CFont::kNormalFontSmall),
            CTextRenderer::textWidth("Version 0.17", CFont::kNormalFont));
  CCanvas c(40, 20);
  CRect box{10, 0, 30, 20};
  CTextRenderer::drawText(c, c.bounds(), "88", CFont::kNormalFont, kWhiteCColor, box,
                          CHoriTxtAlign::kCenterText, true);
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x)
      (box.pointInside(CPoint{x, y}) ? inside : outside) += c.pixel(x, y).alpha > 0;
  }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

// A plug-in object just big enough to carry an editor and record what it asks of the host.
class RecordingEffect : public AudioEffectX {
 public:
  static std::vector<std::pair<int32_t, int32_t>> requests;
  static VstIntPtr ZELK_VST_CALL host(AEffect*, int32_t opcode, int32_t index, VstIntPtr, void*, float) {
    requests.emplace_back(opcode, index);
    return 0;
  }
  RecordingEffect() : AudioEffectX(&host, 1, 1) {}
  void processReplacing(float**, float**, int32_t) override {}
};
std::vector<std::pair<int32_t, int32_t>> RecordingEffect::requests;

class KitEditor : public AEffGUIEditor {
 public:
  using AEffGUIEditor::AEffGUIEditor;
  bool open(void* parent) override {
    frame = new CFrame(CRect{0, 0, 100, 60}, parent, this);
    return true;
  }
};

// Remembers every value change it is told about.
struct Listener : CControlListener {
  std::vector<std::pair<int32_t, float>> changes;
  void valueChanged(CControl* c) override { changes.emplace_back(c->getTag(), c->getValue()); }
};

// A view that records the presses, moves and releases it receives and answers `answer` to presses.
class ProbeView : public CView {
 public:
  ProbeView(const CRect& r, CMouseEventResult a) : CView(r), answer(a) {}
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
    RecordingEffect::requests.clear();
    effect = std::make_unique<RecordingEffect>();
    editor = new KitEditor(effect.get());  // the effect owns it
    ASSERT_TRUE(editor->open(nullptr));
    frame = editor->getFrame();
    ASSERT_TRUE(frame->hasWindow());
  }
  void press(int32_t x, int32_t y, int32_t buttons = kLButton) {
    CPoint p{x, y};
    frame->onMouseDown(p, buttons);
  }
  void release(int32_t x, int32_t y) {
    CPoint p{x, y};
    frame->onMouseUp(p, 0);
  }
  std::unique_ptr<RecordingEffect> effect;
  KitEditor* editor = nullptr;
  CFrame* frame = nullptr;
};

TEST_F(KitFrame, PressesGoToTheTopmostHitChildAndItsMovesAndReleaseFollowIt) {
  auto* below = new ProbeView(CRect{0, 0, 50, 50}, kMouseEventHandled);
  auto* above = new ProbeView(CRect{20, 20, 40, 40}, kMouseEventHandled);
  auto* hidden = new ProbeView(CRect{20, 20, 40, 40}, kMouseEventHandled);
  hidden->setVisible(false);
  frame->addView(below);
  frame->addView(above);
  frame->addView(hidden);
  press(30, 30);
  CPoint far{5, 5};
  frame->onMouseMoved(far, kLButton);
  release(5, 5);
  EXPECT_EQ(above->log, "dmu");
  EXPECT_EQ(below->log, "");
  EXPECT_EQ(hidden->log, "");
  press(5, 5);
  EXPECT_EQ(below->log, "d");
  // A view that wants no moves or release gets none.
  below->answer = kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  press(5, 5);
  frame->onMouseMoved(far, kLButton);
  release(5, 5);
  EXPECT_EQ(below->log, "dd");
}

TEST_F(KitFrame, EveryPressClearsTheFocusAndAModalViewTakesAllPresses) {
  auto* view = new ProbeView(CRect{0, 0, 50, 50}, kMouseEventHandled);
  frame->addView(view);
  frame->setFocusView(view);
  press(70, 50, kRButton | kShift);
  EXPECT_EQ(frame->getFocusView(), nullptr);
  EXPECT_EQ(frame->getCurrentMouseButtons(), kRButton | kShift);
  ProbeView modal(CRect{60, 0, 100, 20}, kMouseDownEventHandledButDontNeedMovedOrUpEvents);
  frame->setModalView(&modal);
  press(10, 10);
  EXPECT_EQ(view->log, "");
  EXPECT_EQ(modal.log, "d");
  frame->setModalView(nullptr);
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
  EXPECT_EQ(window->takeShownArea(), (CRect{0, 0, 100, 60}));
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  frame->idle();
  EXPECT_TRUE(window->takeShownArea().isEmpty());
  b->invalid();
  frame->idle();
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 2);
  EXPECT_EQ(window->takeShownArea(), (CRect{50, 0, 60, 10}));
  EXPECT_EQ(frame->getCanvas().pixel(55, 5), kRed);
}

TEST_F(KitFrame, OnOffButtonTogglesDrawsItsHalvesAndBracketsTheListenerWithEditRequests) {
  Listener listener;
  CBitmap* image = new CBitmap(104);
  auto* button = new COnOffButton(CRect::ofSize(10, 10, 20, 13), &listener, 7, image);
  image->forget();
  frame->addView(button);
  frame->idle();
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
  press(15, 15);
  EXPECT_EQ(button->getValue(), 1.0f);
  EXPECT_TRUE(sameAsImage(1));
  EXPECT_EQ(frame->getFocusView(), button);
  press(15, 15, kRButton);
  EXPECT_EQ(button->getValue(), 1.0f);
  press(15, 15);
  EXPECT_EQ(button->getValue(), 0.0f);
  EXPECT_EQ(listener.changes, (std::vector<std::pair<int32_t, float>>{{7, 1.0f}, {7, 0.0f}}));
  const std::vector<std::pair<int32_t, int32_t>> edits{
      {kHostBeginEdit, 7}, {kHostEndEdit, 7}, {kHostBeginEdit, 7}, {kHostEndEdit, 7}};
  EXPECT_EQ(RecordingEffect::requests, edits);
}

TEST_F(KitFrame, SplashScreenOpensOnALeftClickAndItsPictureClosesIt) {
  CBitmap* picture = new CBitmap(101);
  auto* splash =
      new CSplashScreen(CRect{0, 0, 20, 20}, nullptr, 99, picture, CRect{40, 10, 90, 50}, CPoint{});
  picture->forget();
  frame->addView(splash);
  press(5, 5, kRButton);
  EXPECT_EQ(frame->getModalView(), nullptr);
  press(5, 5);
  EXPECT_EQ(splash->getValue(), 1.0f);
  ASSERT_NE(frame->getModalView(), nullptr);
  frame->idle();
  EXPECT_EQ(frame->getCanvas().pixel(45, 15), picture->pixels()->pixel(5, 5));
  press(5, 5);  // outside the picture: nothing
  EXPECT_EQ(splash->getValue(), 1.0f);
  press(60, 30);
  EXPECT_EQ(splash->getValue(), 0.0f);
  EXPECT_EQ(frame->getModalView(), nullptr);
}

TEST_F(KitFrame, TextLabelDrawsWhiteTextOnBlackByDefault) {
  auto* label = new CTextLabel(CRect::ofSize(10, 10, 30, 16), "88");
  frame->addView(label);
  frame->idle();
  int32_t white = 0, black = 0;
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

}  // namespace
