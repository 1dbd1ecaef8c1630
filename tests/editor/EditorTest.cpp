// The editor window offscreen: its rectangle, layout and pictures, the sliders' mouse, wheel and key
// handling, the buttons, the DEC/HEX switch, writes into the current tone, reloads and the learn target.
#include <cstring>
#include <functional>
#include <string>

#include "editor/CDisp.h"
#include "editor/kit/CBitmap.h"
#include "editor/kit/CTextLabel.h"
#include "tests/editor/EditorFixture.h"

namespace {

// Operator slider tags are 11 + 11 × row + column, with rows M1, C1, M2 and C2 from the top: C1's
// KS in column 6 is 11 + 11 + 6 = 28.
constexpr int32_t kM1TL = 11, kM1AR = 12, kC1TL = 22, kC1KS = 28, kM2TL = 33, kC2TL = 44;
// The algorithm buttons are tags 66 to 73 for CON 0 to 7 and the waveform buttons are 62 to 65,
// where 63 sets WF 1; tag 74 is the DEC/HEX switch.
constexpr int32_t kCon3 = 69, kWaveSquare = 63, kHexSwitch = 74;

TEST(EditorWindow, TheRectangleIs700By500BeforeTheFirstOpenAndTheWheelIsNotUsed) {
  // The plug-in is built with no host callback and its editor is never opened: the rectangle comes
  // from getRect alone, a wheel event reports unused and nothing is armed for learning.
  ZELK plugin(nullptr);
  AEffEditor* vstEditor = plugin.getEditor();
  ZELKEdit* editor = plugin.zelkEditor();
  ASSERT_NE(editor, nullptr);
  ERect* r = nullptr;
  ASSERT_TRUE(vstEditor->getRect(&r));
  EXPECT_EQ(r->top, 0);
  EXPECT_EQ(r->left, 0);
  EXPECT_EQ(r->bottom, 500);
  EXPECT_EQ(r->right, 700);
  EXPECT_FALSE(vstEditor->onWheel(1.0f));
  EXPECT_EQ(plugin.instrument().takeLearnTarget(), -1);
}

// One expected child: its class name, its control tag or -1 when no tag is checked, and its
// rectangle.
struct Placed {
  const char* type;
  int32_t tag;
  CRect rect;
};

// The children of the window in stacking order, as the layout places them: 1 to 11, the status text of
// the file commands (hidden) and the about box.
std::vector<Placed> expectedLayout() {
  std::vector<Placed> v;
  auto slider = [&](int32_t tag, int32_t x, int32_t y) {
    // Every slider is 24 by 60 and every small button is 20 by 13.
    v.push_back({"CDispSlider", tag, CRect::ofSize(x, y, 24, 60)});
  };
  auto button = [&](int32_t tag, int32_t x, int32_t y) {
    v.push_back({"COnOffButton", tag, CRect::ofSize(x, y, 20, 13)});
  };
  v.push_back({"CDisp", -1, CRect{200, 20, 480, 120}});
  v.push_back({"COnOffButton", 74, CRect::ofSize(15, 42, 32, 16)});
  const int32_t channelX[] = {20, 62, 104, 146};
  // Tags 1 to 4 are the channel sliders and 6 to 8 are the LFO sliders; tag 5 between them is the
  // noise button.
  for (int32_t i = 0; i < 4; ++i) slider(1 + i, channelX[i], 220);
  const int32_t lfoX[] = {80, 112, 144};
  for (int32_t i = 0; i < 3; ++i) slider(6 + i, lfoX[i], 370);
  for (int32_t i = 0; i < 4; ++i) button(62 + i, 20, 375 + 20 * i);
  for (int32_t k = 0; k < 8; ++k) button(66 + k, 196 + 22 * k, 127);
  button(5, 150, 180);
  for (int32_t r = 0; r < 4; ++r) {
    // Each operator row has ten sliders, 46 pixels apart, and the rows are 70 apart; the eleventh
    // tag of each row, 21 + 11 × row, is that operator's AMS-EN button above the grid.
    for (int32_t c = 0; c < 10; ++c) slider(11 + 11 * r + c, 240 + 46 * c, 207 + 70 * r);
    button(21 + 11 * r, 84 + 22 * r, 156);
  }
  // These are the SLOT bit buttons: 56 is M1's, 57 is C1's and 59 is C2's.
  for (int32_t i = 0; i < 4; ++i) button(56 + i, 84 + 22 * i, 136);
  button(60, 15, 10);
  button(61, 15, 26);
  v.push_back({"CTextLabel", -1, CRect::ofSize(148, 90, 20, 16)});
  v.push_back({"CTextLabel", -1, CForm::kStatusRect});
  v.push_back({"CAbout", 99, CRect{510, 25, 680, 70}});
  return v;
}

using Editor = EditorFixture;

TEST_F(Editor, EveryChildSitsAtItsPlaceInStackingOrder) {
  const std::vector<Placed> expected = expectedLayout();
  // The count is checked first, so the loop below never asks for a child past the form's last.
  ASSERT_EQ(form->getNbViews(), static_cast<int32_t>(expected.size()));
  int32_t sliders = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    CView* v = form->getView(static_cast<int32_t>(i));
    const Placed& e = expected[i];
    // The display answers the type test as a plain view.
    const bool display = std::strcmp(e.type, "CDisp") == 0;
    EXPECT_TRUE(display ? v == form->getDisplay() : v->isTypeOf(e.type))
        << "child " << i + 1 << " is not a " << e.type;
    EXPECT_EQ(v->getViewSize(), e.rect) << "child " << i + 1;
    if (e.tag >= 0) {
      EXPECT_EQ(static_cast<CControl*>(v)->getTag(), e.tag) << "child " << i + 1;
    }
    // isTypeOf yields a bool that adds 0 or 1, and the total must equal the form's slider count: 4
    // + 3 + 40 = 47.
    sliders += v->isTypeOf("CDispSlider");
  }
  EXPECT_EQ(sliders, CForm::kSliderCount);
  EXPECT_FALSE(form->getView(1)->getTransparency()) << "the DEC/HEX switch draws opaquely";
  // Child 9 comes after the display, the switch and the seven channel and LFO sliders, so it is
  // the first waveform button.
  EXPECT_TRUE(form->getView(2 + 4 + 3)->getTransparency()) << "the buttons draw see-through";
  EXPECT_FALSE(form->getStatusLabel()->isVisible()) << "no file command has run";
}

TEST_F(Editor, PaintsTheBackgroundAndTheControlImagesInPlace) {
  const CCanvas& canvas = form->getCanvas();
  CBitmap* background = new CBitmap(100);
  CBitmap* sw = new CBitmap(106);
  CBitmap* handle = new CBitmap(103);
  // Background where no control lies.
  for (CPoint p : {CPoint{5, 495}, CPoint{600, 100}, CPoint{190, 300}}) {
    EXPECT_EQ(canvas.pixel(p.x, p.y), background->pixels()->pixel(p.x, p.y));
  }
  // The switch shows DEC, the top half of its image.
  for (int32_t y = 0; y < 16; ++y) {
    // Image 106 holds both faces of the switch stacked, and its top 32 by 16 pixels are the DEC
    // face.
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(canvas.pixel(15 + x, 42 + y), sw->pixels()->pixel(x, y));
  }
  // The M1 TL slider at 0: its handle at the bottom of the track (offset 53), centred.
  const CRect tl = slider(kM1TL)->getViewSize();
  // The handle is drawn 6 pixels in from the slider's left, so the handle's pixel (6, 3) lands at
  // 12, 56 inside the slider.
  EXPECT_EQ(canvas.pixel(tl.left + 6 + 6, tl.top + 53 + 3), handle->pixels()->pixel(6, 3));
  // Its value box holds white digits.
  int32_t white = 0;
  // The value box is the top 20 rows, and a pixel counts as white when all three channels exceed
  // 200.
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 2; x < 22; ++x) {
      CColor c = canvas.pixel(tl.left + x, tl.top + y);
      white += c.red > 200 && c.green > 200 && c.blue > 200;
    }
  }
  EXPECT_GT(white, 10);
  background->forget();
  sw->forget();
  handle->forget();
}

struct SliderClick {
  int32_t tag;
  int32_t offset;  // from the slider's top
  int32_t value;
};

TEST_F(Editor, ASliderClickPlacesTheHandleTopUnderThePointer) {
  // For TL, offset 53 gives 0 and offset 20 gives 127, and offsets past either end clamp; AR's
  // smaller range reaches its 31 only one pixel higher, at 19.
  const SliderClick cases[] = {{kM1TL, 20, 127}, {kM1TL, 53, 0},  {kM1TL, 58, 0},
                               {kM1TL, 10, 127}, {kM1AR, 20, 30}, {kM1AR, 19, 31}};
  for (const SliderClick& c : cases) {
    clickControl(c.tag, c.offset);
    EXPECT_EQ(slider(c.tag)->getValue(), static_cast<float>(c.value)) << c.tag << " at " << c.offset;
  }
  // Each click also writes the tone, so the tone keeps the last value set for each field.
  EXPECT_EQ(tone().op[kStoreM1].TL, 127);
  EXPECT_EQ(tone().op[kStoreM1].AR, 31);
}

TEST_F(Editor, DraggingFollowsThePointerAndTheHostHearsEveryValueInsideOneGesture) {
  const CRect r = slider(kM1TL)->getViewSize();
  // Starting from 0 at the bottom, moving 16 pixels up the 33-pixel track gives 61 of 127, and the
  // top gives 127; both values reach the host inside one begin and end, normalised by 127.
  press(r.left + 12, r.top + 53);
  move(r.left + 12, r.top + 37);
  EXPECT_EQ(tone().op[kStoreM1].TL, 61);
  move(r.left + 12, r.top + 20);
  EXPECT_EQ(tone().op[kStoreM1].TL, 127);
  EXPECT_EQ(hostEdits(), (std::vector<Request>{{kHostBeginEdit, kM1TL},
                                               {kHostAutomate, kM1TL, 61.0f / 127.0f},
                                               {kHostAutomate, kM1TL, 1.0f}}));
  release(r.left + 12, r.top + 20);
  EXPECT_EQ(hostEdits().back(), (Request{kHostEndEdit, kM1TL}));
  EXPECT_EQ(hostEdits().size(), 4u);
  EXPECT_EQ(plugin->getParameter(kM1TL), 1.0f);
}

// Every control that writes a field is heard by the host as one gesture on the parameter it edits
// (the radio groups and the SLOT bits stand for CON, WF and OpMsk) carrying the parameter's new value;
// the editor's own controls tell the host nothing.
TEST_F(Editor, EachControlIsOneGestureOnItsParameterCarryingTheNewValue) {
  struct Case {
    const char* what;
    std::function<void()> act;
    int32_t parameter;  // -1: the host hears nothing
  };
  // The parameter indexes are the ones the host sees: 0 for CON, 9 for WF, 10 for the SLOT bits,
  // and the control's own tag where a control edits its own field.
  const Case cases[] = {
      {"algorithm button 3", [&] { clickControl(kCon3, 5); }, 0},
      {"waveform button square", [&] { clickControl(kWaveSquare, 5); }, 9},
      {"SLOT bit of C1", [&] { clickControl(57, 5); }, 10},
      {"noise button", [&] { clickControl(5, 5); }, 5},
      {"AMS-EN of M2", [&] { clickControl(43, 5); }, 43},
      {"a wheel notch on C1 KS",
       [&] {
         const CRect& r = control(kC1KS)->getViewSize();
         form->onWheel(CPoint{r.left + 5, r.top + 30}, 1.0f, 0);
       },
       kC1KS},
      {"the digit 5 typed on FL", [&] { typeOn(1, '5'); }, 1},
      {"the DEC/HEX switch", [&] { clickControl(kHexSwitch, 5); }, -1},
  };
  for (const Case& c : cases) {
    // Requests are cleared for each case, so each case's requests are checked on their own; the
    // expected automate value is read back from the plug-in after the act.
    requests.clear();
    c.act();
    if (c.parameter == -1) {
      EXPECT_TRUE(hostEdits().empty()) << c.what;
      continue;
    }
    const float value = plugin->getParameter(c.parameter);
    EXPECT_EQ(hostEdits(), (std::vector<Request>{{kHostBeginEdit, c.parameter},
                                                 {kHostAutomate, c.parameter, value},
                                                 {kHostEndEdit, c.parameter}}))
        << c.what;
  }
  // The cases run in order, so the tone now holds their combined results; parameter 10 holds the
  // SLOT bits divided by 8, so 64 + 16 = 80 gives 10 of 15.
  EXPECT_EQ(tone().CON, 3);
  EXPECT_EQ(plugin->getParameter(0), 3.0f / 7.0f);
  EXPECT_EQ(plugin->getParameter(10), 10.0f / 15.0f) << "C1's bit (16) added to the default 64";
  EXPECT_EQ(plugin->getParameter(1), 5.0f / 7.0f);
  // A wheel notch is no touch for MIDI learn: the focus stays where the last click put it.
  const CRect& ks = control(kC1KS)->getViewSize();
  form->onWheel(CPoint{ks.left + 5, ks.top + 30}, -1.0f, 0);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), kHexSwitch);
}

TEST_F(Editor, AShiftClickStepsOncePerPressTowardThePointer) {
  CDispSlider* ar = slider(kM1AR);
  const CRect r = ar->getViewSize();
  // Delete drops the last digit: AR's 31 becomes 3, and a typed 5 makes 35, which is too large for
  // AR, so 5 remains.
  typeOn(kM1AR, 0, kVkDelete);
  typeOn(kM1AR, '5');
  ASSERT_EQ(ar->getValue(), 5.0f);
  // Handle top at 5: 53 - 5 * 33/31 = 47.7, so 47.
  press(r.left + 12, r.top + 30, kLButton | kShift);
  // The pointer at offset 30 lies above the handle top, so the press steps up by one.
  EXPECT_EQ(ar->getValue(), 6.0f);
  // Moves while the button is held step nothing, even when the pointer crosses below the handle.
  move(r.left + 12, r.top + 21, kLButton | kShift);
  move(r.left + 12, r.top + 58, kLButton | kShift);
  EXPECT_EQ(ar->getValue(), 6.0f);
  release(r.left + 12, r.top + 58);
  // At 6 the handle top is 46: a click on it steps down.
  clickControl(kM1AR, 46, kLButton | kShift);
  EXPECT_EQ(ar->getValue(), 5.0f);
  EXPECT_EQ(tone().op[kStoreM1].AR, 5);
  typeOn(kM1AR, 0, kVkDelete);
  // At 0, a shift-click below the handle cannot step any lower.
  clickControl(kM1AR, 58, kLButton | kShift);
  EXPECT_EQ(ar->getValue(), 0.0f);
}

TEST_F(Editor, TheWheelStepsByOneAndAlwaysTellsTheListener) {
  // The click sets the slider to 127 and storeField changes only the tone, so the slider still
  // shows 127 when the wheel turns; three notches up clamp at 127 but still write 127 over the
  // stored 100.
  clickControl(kM1TL, 20);
  storeField(tone().op[kStoreM1].TL, 100);
  editor->idle();
  const CRect r = slider(kM1TL)->getViewSize();
  EXPECT_TRUE(form->onWheel(CPoint{r.left + 5, r.top + 40}, 3.0f, 0));
  EXPECT_EQ(slider(kM1TL)->getValue(), 127.0f);
  EXPECT_EQ(tone().op[kStoreM1].TL, 127) << "the listener was told even at the maximum";
  EXPECT_TRUE(form->isDirty());
  // A fraction of a notch down still steps by one.
  form->onWheel(CPoint{r.left + 5, r.top + 40}, -0.1f, 0);
  EXPECT_EQ(tone().op[kStoreM1].TL, 126);
}

struct Typing {
  int32_t character;
  uint8_t virt;
  float value;
};

TEST_F(Editor, TypedDigitsShiftInAndOversizedNumbersKeepTheirLastDigits) {
  // Each digit shifts in from the right, and a result over 127 keeps its last two digits, as 1,
  // 12, then 129 becoming 29 shows; plus and the subtract key step by one, and virtual key 1 takes
  // 29 to 2.
  const Typing decimal[] = {{'1', 0, 1}, {'2', 0, 12}, {'9', 0, 29}, {'+', 0, 30}, {0, kVkSubtract, 29},
                            {0, 1, 2},   {'7', 0, 27}, {'8', 0, 78}, {'9', 0, 89}};  // 789 -> 89
  for (const Typing& t : decimal) {
    EXPECT_FALSE(typeOn(kM1TL, t.character, t.virt)) << "the editor never reports a key used";
    EXPECT_EQ(slider(kM1TL)->getValue(), t.value) << static_cast<char>(t.character);
  }
  EXPECT_EQ(tone().op[kStoreM1].TL, 89);
  EXPECT_EQ(form->getFocusView(), nullptr);
  // Delete on 7 gives 0.
  typeOn(kM1AR, 0, kVkDelete);
  typeOn(kM1AR, '7');
  typeOn(kM1AR, 0, kVkDelete);
  EXPECT_EQ(slider(kM1AR)->getValue(), 0.0f);
  // Hexadecimal: AR at 31 shows 1F; typing 3 gives 1F3, too large, so 3 remains.
  clickControl(kHexSwitch, 4);
  clickControl(kM1AR, 19);
  ASSERT_EQ(slider(kM1AR)->getValue(), 31.0f);
  typeOn(kM1AR, '3');
  EXPECT_EQ(slider(kM1AR)->getValue(), 3.0f);
  // A lower-case a counts as the hex digit A; 3A is too large for AR, so A, which is 10, remains.
  typeOn(kM1AR, 'a');
  EXPECT_EQ(slider(kM1AR)->getValue(), 0x3A % 16);
  // TL's 89 is 59 in hex, so Delete leaves 5 and F then makes 5F, which is 95.
  typeOn(kM1TL, 0, kVkDelete);
  typeOn(kM1TL, 'F');
  EXPECT_EQ(slider(kM1TL)->getValue(), 0x5F);
}

TEST_F(Editor, KeysOverTheBackgroundReachNoControl) {
  // Collects every control's value, so any change caused by the keys shows up in the comparison.
  auto values = [&] {
    std::vector<float> v;
    for (int32_t i = 0; i < form->getNbViews(); ++i) {
      if (form->getView(i)->isTypeOf("CControl"))
        v.push_back(static_cast<CControl*>(form->getView(i))->getValue());
    }
    return v;
  };
  const std::vector<float> before = values();
  EXPECT_FALSE(typeAt(600, 150, '5'));
  // Even the Alt key, which arms a slider when the pointer is over one, arms nothing here.
  EXPECT_FALSE(typeAt(190, 300, 0, kVkAlt));
  EXPECT_EQ(values(), before);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), -1);
}

TEST_F(Editor, TheHexSwitchChangesAllSlidersAndEachOpenStartsInDecimal) {
  // One click drives LFRQ to 254, which shows as FE in hex.
  clickControl(6, 20);  // LFRQ to 254
  clickControl(kHexSwitch, 4);
  char text[8];
  int32_t hex = 0;
  for (int32_t i = 0; i < form->getNbViews(); ++i) {
    CView* v = form->getView(i);
    if (v->isTypeOf("CDispSlider")) hex += static_cast<CDispSlider*>(v)->getHexMode();
  }
  // The switch puts all 47 sliders into hex mode at once.
  EXPECT_EQ(hex, 47);
  slider(6)->valueText(text, sizeof text);
  EXPECT_STREQ(text, "FE");
  // Each open builds a new form that starts in decimal, whatever the last form showed.
  editor->close();
  ASSERT_TRUE(editor->open(nullptr));
  form = editor->getForm();
  EXPECT_EQ(button(kHexSwitch)->getValue(), 0.0f);
  slider(6)->valueText(text, sizeof text);
  EXPECT_STREQ(text, "254");
  EXPECT_FALSE(slider(kM1TL)->getHexMode());
}

TEST_F(Editor, RadioGroupsKeepExactlyOneButtonOn) {
  auto onCount = [&](int32_t first, int32_t count) {
    int32_t on = 0;
    // Counts how many buttons of a group are on.
    for (int32_t t = first; t < first + count; ++t) on += button(t)->getValue() != 0.0f;
    return on;
  };
  clickControl(kCon3, 5);
  EXPECT_EQ(tone().CON, 3);
  EXPECT_EQ(onCount(66, 8), 1);
  EXPECT_EQ(button(kCon3)->getValue(), 1.0f);
  EXPECT_TRUE(form->getDisplay()->isDirty());
  editor->idle();
  // A second click on the button that is already on leaves the group and the tone unchanged.
  clickControl(kCon3, 5);  // already on: stays on
  EXPECT_EQ(tone().CON, 3);
  EXPECT_EQ(button(kCon3)->getValue(), 1.0f);
  EXPECT_EQ(onCount(66, 8), 1);
  clickControl(kWaveSquare, 5);
  EXPECT_EQ(tone().WF, 1);
  clickControl(kWaveSquare, 5);
  EXPECT_EQ(tone().WF, 1);
  EXPECT_EQ(onCount(62, 4), 1);
  EXPECT_EQ(button(kWaveSquare)->getValue(), 1.0f);
}

struct FieldWrite {
  int32_t tag;
  int32_t storage;  // operator storage index M1 0, M2 1, C1 2, C2 3
  // Points to the operator field the slider edits, read through the storage index.
  int32_t ToneOperator::*field;
  bool wholeFrame;  // else only the tone display is marked
};

TEST_F(Editor, SliderWritesReachTheirStorageOperatorAndMarkTheRightViews) {
  // C2TL + 5 is C2's RR and M2TL + 9 is M2's DT2, by column within the row; KS and DT2 mark the
  // whole frame, while the others mark only the display.
  const FieldWrite cases[] = {
      {kM1TL, kStoreM1, &ToneOperator::TL, false},    {kC1TL, kStoreC1, &ToneOperator::TL, false},
      {kM2TL, kStoreM2, &ToneOperator::TL, false},    {kC2TL, kStoreC2, &ToneOperator::TL, false},
      {kC1KS, kStoreC1, &ToneOperator::KS, true},     {kC2TL + 5, kStoreC2, &ToneOperator::RR, false},
      {kM2TL + 9, kStoreM2, &ToneOperator::DT2, true}};
  for (const FieldWrite& c : cases) {
    // The idle clears the dirty marks, so each case sees only its own.
    editor->idle();
    ASSERT_FALSE(form->isDirty());
    clickControl(c.tag, 20);
    // A click at offset 20 gives a value above zero for every field here, so the stored value can
    // be matched against it.
    const auto shown = static_cast<int32_t>(slider(c.tag)->getValue());
    EXPECT_GT(shown, 0) << c.tag;
    EXPECT_EQ(tone().op[c.storage].*c.field, shown) << c.tag;
    EXPECT_EQ(form->isDirty(), c.wholeFrame) << c.tag;
    EXPECT_TRUE(form->getDisplay()->isDirty() || c.wholeFrame) << c.tag;
  }
  // Tag 32, which is 21 + 11, is the button of C1's row and sets its AMS-EN to 128.
  clickControl(21 + 11, 5);  // C1 AMS-EN
  EXPECT_EQ(tone().op[kStoreC1].AMS_EN, 128);
  ASSERT_EQ(tone().SLOT, 0x40) << "the default tone keys C2 only";
  // M1's bit 0x08 joins C2's 0x40, and clearing C2's bit then leaves 0x08.
  clickControl(56, 5);  // M1 on
  EXPECT_EQ(tone().SLOT, 0x48);
  clickControl(59, 5);  // C2 off
  EXPECT_EQ(tone().SLOT, 0x08);
}

TEST_F(Editor, RefreshReloadsAtTheNextIdleAndOnlyWhileOpen) {
  storeField(tone().op[kStoreC1].TL, 99);
  storeField(tone().CON, 5);
  // This only requests the reload, which runs at the next idle.
  editor->refreshControls();
  EXPECT_EQ(slider(kC1TL)->getValue(), 0.0f) << "the reload waits for the user-interface thread";
  editor->idle();
  EXPECT_EQ(slider(kC1TL)->getValue(), 99.0f);
  // CON 5 turns on button 71 in the algorithm group and turns off button 66.
  EXPECT_EQ(button(66 + 5)->getValue(), 1.0f);
  EXPECT_EQ(button(66)->getValue(), 0.0f);
  plugin->instrument().driver().setCurrentProgram(127);
  editor->refreshControls();
  editor->idle();
  // Program 127 shows one-based as 128, and program 0 shows as 001.
  EXPECT_EQ(form->getProgramLabel()->getText(), "128");
  plugin->instrument().driver().setCurrentProgram(0);
  editor->close();
  // With the window closed the request is still counted, but there is no form to reload; the next
  // open reads the tone afresh.
  const int32_t asked = editor->refreshRequests();
  editor->refreshControls();
  editor->idle();
  EXPECT_EQ(editor->refreshRequests(), asked + 1);
  EXPECT_EQ(editor->getForm(), nullptr);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), -1);
  ASSERT_TRUE(editor->open(nullptr));
  form = editor->getForm();
  EXPECT_EQ(slider(kC1TL)->getValue(), 99.0f);
  EXPECT_EQ(form->getProgramLabel()->getText(), "001");
}

TEST_F(Editor, ALearnQueryAnswersTheTouchedControlOnce) {
  // A click on a control arms it as the learn target; the query hands it out once and then answers
  // -1.
  clickControl(kC1KS, 30);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), kC1KS);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), -1);
  editor->idle();
  EXPECT_EQ(form->getFocusView(), nullptr);
  // A click on the background ends the arming.
  clickControl(kC1KS, 30);
  // A click on the background disarms the target before any query takes it.
  click(600, 150);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), -1);
  // Buttons are targets too.
  clickControl(57, 5);
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), 57);
}

int32_t redPixelsInValueBox(const CCanvas& canvas, const CRect& r) {
  int32_t red = 0;
  for (int32_t y = r.top; y < r.top + 20; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      CColor c = canvas.pixel(x, y);
      // A pixel counts as red when its red channel is over 150 and its green and blue are both
      // under 80.
      red += c.red > 150 && c.green < 80 && c.blue < 80;
    }
  }
  return red;
}

TEST_F(Editor, AnAltClickArmsWithRedDigitsUntilTheNextClick) {
  CDispSlider* s = slider(kM1AR);
  const CRect r = s->getViewSize();
  // An Alt-click arms the slider without editing it: AR keeps its 31, the slider takes the focus
  // and its digits turn red.
  clickControl(kM1AR, 40, kLButton | kAlt);
  EXPECT_EQ(s->getValue(), 31.0f) << "the value stays";
  EXPECT_TRUE(s->getLearnHighlight());
  EXPECT_EQ(form->getFocusView(), s);
  editor->idle();
  EXPECT_GT(redPixelsInValueBox(form->getCanvas(), r), 5);
  EXPECT_TRUE(editsOf(kM1AR).empty()) << "arming is no edit";
  // The next click, on the background, disarms the slider, and its digits lose their red.
  click(600, 150);
  editor->idle();
  EXPECT_FALSE(s->getLearnHighlight());
  EXPECT_EQ(redPixelsInValueBox(form->getCanvas(), r), 0);
  // The Alt key over a slider arms it the same way, until the learn query takes it.
  typeOn(kM1AR, 0, kVkAlt);
  EXPECT_TRUE(s->getLearnHighlight());
  // The learn query takes the armed slider, and the next idle clears both the highlight and the
  // focus.
  EXPECT_EQ(plugin->instrument().takeLearnTarget(), kM1AR);
  editor->idle();
  EXPECT_FALSE(s->getLearnHighlight());
  EXPECT_EQ(form->getFocusView(), nullptr);
}

TEST_F(Editor, AnUnconsumedControllerIsLearnedOntoTheControlTouchedLast) {
  constexpr int32_t kSustain = 64, kSoft = 66;
  // A click at offset 53 sets TL to 0 and arms TL as the target.
  clickControl(kM1TL, 53);
  requests.clear();
  // The first controller that nothing else consumes is mapped to the target and applied at once,
  // so 127 gives TL 127.
  controller(0, kSustain, 127);
  EXPECT_EQ(plugin->instrument().learnMap()[kSustain], kM1TL);
  EXPECT_EQ(tone().op[kStoreM1].TL, 127);
  controller(0, kSoft, 127);
  EXPECT_EQ(plugin->instrument().learnMap()[kSoft], -1) << "the touch was used up";
  EXPECT_EQ(tone().op[kStoreM1].TL, 127);
  // Learned controllers act on every MIDI channel; value v gives trunc(float(v / 127) * 127).
  controller(9, kSustain, 9);
  EXPECT_EQ(tone().op[kStoreM1].TL, 9);
  controller(15, kSustain, 64);
  EXPECT_EQ(tone().op[kStoreM1].TL, 63);
  EXPECT_TRUE(hostEdits().empty()) << "the audio thread tells the host nothing; it has the MIDI";
  editor->idle();
  EXPECT_EQ(slider(kM1TL)->getValue(), 63.0f) << "the routed controller refreshed the window";
  EXPECT_EQ(hostEdits(), (std::vector<Request>{{kHostUpdateDisplay, 0}}))
      << "the new mapping is announced once, from the user-interface thread";
}

}  // namespace
