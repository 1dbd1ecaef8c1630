// The about box over the logo: the panic it asks the audio thread for, its picture with the version
// text, and the clicks it ignores.
#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/CAbout.h"
#include "editor/kit/CBitmap.h"
#include "tests/editor/EditorFixture.h"

namespace {

// The layout test puts the about box at x 510 to 680 and y 25 to 70, so this point lies on it.
constexpr CPoint kLogo{560, 45};
// The test expects this point to fall on the open picture, where a click closes it.
constexpr CPoint kOnPicture{200, 150};

class About : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    plugin->setSampleRate(44100.0f);
  }
  CAbout* about() {
    // Relies on the about box being the last child in stacking order; if it is not, the
    // expectation fails but the cast is still made.
    CView* last = form->getView(form->getNbViews() - 1);
    EXPECT_TRUE(last->isTypeOf("CAbout"));
    return static_cast<CAbout*>(last);
  }
  void noteOn(uint8_t key) {
    // A note-on for MIDI channel 1 at velocity 100, passed as a one-event list; the event and the
    // list live on the stack, so they last only for the processEvents call.
    VstMidiEvent e{};
    e.type = 1;  // MIDI
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(0x90);
    e.midiData[1] = static_cast<char>(key);
    e.midiData[2] = 100;
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&e);
    plugin->processEvents(&list);
  }
  // The loudest sample of the next block.
  float peakOfNextBlock() {
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    // No inputs are passed, and the peak is taken over both output channels of the 512 frames.
    plugin->processReplacing(nullptr, outputs, 512);
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    return peak;
  }
  // The open picture is the form's modal view, so a modal view means the picture is open.
  bool pictureShown() { return form->getModalView() != nullptr; }
};

TEST_F(About, ALeftClickSilencesTheNotesAndOpensThePictureAndTheNextClickClosesIt) {
  noteOn(60);
  // The first block after the note is rendered but not checked; only the next one must be audible.
  peakOfNextBlock();
  ASSERT_GT(peakOfNextBlock(), 0.01f);
  click(kLogo.x, kLogo.y);
  EXPECT_TRUE(pictureShown());
  EXPECT_EQ(about()->getValue(), 1.0f);
  EXPECT_LT(peakOfNextBlock(), 1e-4f) << "the audio thread ran the panic before this block";

  // A second note sounds while the picture is open, and the click that closes the picture must
  // leave it playing.
  noteOn(64);
  peakOfNextBlock();
  click(kOnPicture.x, kOnPicture.y);
  EXPECT_FALSE(pictureShown());
  EXPECT_EQ(about()->getValue(), 0.0f);
  EXPECT_GT(peakOfNextBlock(), 0.01f) << "closing the picture is no panic";
}

TEST_F(About, ARightClickDoesNothing) {
  noteOn(60);
  peakOfNextBlock();
  // The same spot with the right button opens no picture and runs no panic, so the note keeps
  // sounding.
  click(kLogo.x, kLogo.y, kRButton);
  EXPECT_FALSE(pictureShown());
  EXPECT_GT(peakOfNextBlock(), 0.01f);
}

TEST_F(About, ThePictureShowsTheVersionTextOnTop) {
  click(kLogo.x, kLogo.y);
  editor->idle();
  CBitmap* picture = new CBitmap(CAbout::kPictureImage);
  const CRect p = CAbout::kPictureRect;
  const CRect text = CAbout::textRect();
  EXPECT_EQ(text, (CRect{140, 110, 310, 125}));
  int32_t differing = 0, inText = 0;
  for (int32_t y = p.top; y < p.bottom; ++y) {
    for (int32_t x = p.left; x < p.right; ++x) {
      // Each pixel of the picture rectangle is compared with the picture image at the same offset;
      // every mismatch is counted, and counted again as text when it lies in the text rectangle.
      if (form->getCanvas().pixel(x, y) == picture->pixels()->pixel(x - p.left, y - p.top)) continue;
      ++differing;
      inText += text.pointInside(CPoint{x, y});
    }
  }
  EXPECT_GT(inText, 30) << "the version text is drawn";
  EXPECT_EQ(differing, inText) << "the picture shows everywhere else";
  picture->forget();
}

TEST_F(About, WhileThePictureIsOpenOtherClicksDoNothing) {
  // With the picture open, a click that would take M1 TL to 127 and a click on the square-wave
  // button leave both the tone and the controls as they were.
  click(kLogo.x, kLogo.y);
  const CRect tl = slider(11)->getViewSize();
  click(tl.left + 12, tl.top + 20);  // would set TL 127
  EXPECT_EQ(slider(11)->getValue(), 0.0f);
  EXPECT_EQ(loadField(tone().op[kStoreM1].TL), 0);
  const int32_t wave = loadField(tone().WF);
  clickControl(63, 5);  // the square wave
  EXPECT_EQ(loadField(tone().WF), wave);
  EXPECT_EQ(button(63)->getValue(), wave == 1 ? 1.0f : 0.0f);
  EXPECT_EQ(form->getFocusView(), nullptr);
  EXPECT_TRUE(pictureShown()) << "only a click on the picture closes it";
}

TEST_F(About, ReopeningTheWindowStartsClosed) {
  click(kLogo.x, kLogo.y);
  ASSERT_TRUE(pictureShown());
  // After close the editor has no form, so the pointer is fetched again after the reopen.
  editor->close();
  ASSERT_TRUE(editor->open(nullptr));
  form = editor->getForm();
  EXPECT_FALSE(pictureShown());
  EXPECT_EQ(about()->getValue(), 0.0f);
}

}  // namespace
