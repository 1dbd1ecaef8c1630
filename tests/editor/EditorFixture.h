#pragma once
// One ZELK instance driven in-process with a host callback that records the plug-in's requests, its
// editor opened offscreen; input is handed to the frame's handlers as the window backend would. The
// user's settings folder is a fresh one, so a zoom the user chose never reaches the tests.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "driver/FmDriver.h"
#include "editor/CDispSlider.h"
#include "editor/CForm.h"
#include "editor/ZELKEdit.h"
#include "editor/kit/COnOffButton.h"
#include "formats/vst2/AEffEditor.h"
#include "formats/vst2/ZELK.h"
#include "tests/support/SettingsFolder.h"

class EditorFixture : public ::testing::Test {
 protected:
  // A request of the plug-in: opcode, index and, for the automate request, the value.
  struct Request {
    int32_t opcode;
    int32_t index;
    float value = 0.0f;
    bool operator==(const Request&) const = default;
  };

  static VstIntPtr ZELK_VST_CALL host(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value, void*,
                                      float opt) {
    if (effect != nullptr && effect->user != nullptr) {
      auto* self = static_cast<EditorFixture*>(effect->user);
      self->requests.push_back({opcode, index, opt});
      if (opcode == kHostSizeWindow) self->sizeRequests.emplace_back(index, static_cast<int32_t>(value));
    }
    return 0;
  }

  void SetUp() override {
    plugin = std::make_unique<ZELK>(&host);
    plugin->getAeffect()->user = this;
    editor = plugin->zelkEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->open(nullptr));
    form = editor->getForm();
    editor->idle();
  }

  Tone& tone() {
    return plugin->instrument().driver().bank()[plugin->instrument().driver().currentProgram()];
  }
  CDispSlider* slider(int32_t tag) { return static_cast<CDispSlider*>(control(tag)); }
  COnOffButton* button(int32_t tag) { return static_cast<COnOffButton*>(control(tag)); }
  CControl* control(int32_t tag) {
    CControl* c = form->findControl(tag);
    EXPECT_NE(c, nullptr) << tag;
    return c;
  }

  void press(int32_t x, int32_t y, int32_t buttons = kLButton) {
    CPoint p{x, y};
    form->onMouseDown(p, buttons);
  }
  void move(int32_t x, int32_t y, int32_t buttons = kLButton) {
    CPoint p{x, y};
    form->onMouseMoved(p, buttons);
  }
  void release(int32_t x, int32_t y) {
    CPoint p{x, y};
    form->onMouseUp(p, 0);
  }
  void click(int32_t x, int32_t y, int32_t buttons = kLButton) {
    press(x, y, buttons);
    release(x, y);
  }
  // Clicks a control at `dy` pixels below its top (its horizontal middle).
  void clickControl(int32_t tag, int32_t dy, int32_t buttons = kLButton) {
    const CRect& r = control(tag)->getViewSize();
    click(r.left + r.width() / 2, r.top + dy, buttons);
  }
  // A key typed while the pointer rests at x, y.
  bool typeAt(int32_t x, int32_t y, int32_t character, uint8_t virt = 0) {
    move(x, y, 0);
    VstKeyCode key{character, virt, 0};
    return plugin->getEditor()->onKeyDown(key);
  }
  bool typeOn(int32_t tag, int32_t character, uint8_t virt = 0) {
    const CRect& r = control(tag)->getViewSize();
    return typeAt(r.left + 2, r.top + 30, character, virt);
  }
  void controller(int32_t channel, int32_t number, int32_t value) {
    VstMidiEvent e{};
    e.type = 1;  // MIDI
    e.byteSize = sizeof e;
    e.midiData[0] = static_cast<char>(0xB0 | channel);
    e.midiData[1] = static_cast<char>(number);
    e.midiData[2] = static_cast<char>(value);
    VstEvents list{};
    list.numEvents = 1;
    list.events[0] = reinterpret_cast<VstEvent*>(&e);
    plugin->processEvents(&list);
  }
  std::vector<std::pair<int32_t, int32_t>> editsOf(int32_t tag) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const Request& r : requests) {
      if ((r.opcode == kHostBeginEdit || r.opcode == kHostEndEdit) && r.index == tag) {
        out.emplace_back(r.opcode, r.index);
      }
    }
    return out;
  }
  // The requests that tell the host about edits, in order.
  std::vector<Request> hostEdits() const {
    std::vector<Request> out;
    for (const Request& r : requests) {
      if (r.opcode == kHostAutomate || r.opcode == kHostBeginEdit || r.opcode == kHostEndEdit ||
          r.opcode == kHostUpdateDisplay) {
        out.push_back(r);
      }
    }
    return out;
  }

  const SettingsFolder settingsFolder;
  std::unique_ptr<ZELK> plugin;
  ZELKEdit* editor = nullptr;
  CForm* form = nullptr;
  std::vector<Request> requests;
  // The window sizes (width, height) the editor asked for.
  std::vector<std::pair<int32_t, int32_t>> sizeRequests;
};
