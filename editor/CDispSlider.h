#pragma once
#include <memory>

#include "editor/kit/CControl.h"
#include "editor/kit/COffscreenContext.h"

// The editor's control for a numeric tone field: a small vertical fader with a three-character value
// box on top. Holds a whole number 0..maximum, shown in decimal or hexadecimal; set by dragging, a
// Shift step, the wheel or typed digits. Its learn highlight (red digits) shows it is armed for MIDI
// learn.
class CDispSlider : public CControl {
 public:
  // Handle top offset, from the slider's top, for the maximum value: just below the value box.
  static constexpr int32_t kMinPos = 20;

  CDispSlider(const CRect& size, CControlListener* listener, int32_t tag, int32_t maximum, CBitmap* body,
              CBitmap* handle);
  ~CDispSlider() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, float distance, const int32_t& buttons) override;
  // Every key is used (one step, one digit or the learn arming); the frame does not pass that on.
  bool onKeyDown(CKeyCode& key) override;
  bool removed(CFrame* frame) override;
  bool attached(CFrame* frame) override;
  bool isTypeOf(const char* name) const override;

  void setDrawTransparentHandle(bool on) { drawTransparentHandle_ = on; }
  // Keeps a reference to the new handle image and takes its size.
  void setHandle(CBitmap* handle);
  CBitmap* getHandle() const { return handle_; }

  void setHexMode(bool hex) { hexMode_ = hex; }
  bool getHexMode() const { return hexMode_; }
  void setLearnHighlight(bool on) { learnHighlight_ = on; }
  bool getLearnHighlight() const { return learnHighlight_; }
  // The value text as drawn: "%03d" or "%02X" of the whole value.
  void valueText(char* text, size_t size) const;
  // Handle top, relative to the slider, for the current value.
  int32_t handleTop() const;

 private:
  void updatePixelsPerUnit();

  CBitmap* handle_ = nullptr;
  std::unique_ptr<COffscreenContext> offscreen_;
  int32_t handleWidth_ = 1;
  int32_t handleHeight_ = 1;
  float pixelsPerUnit_ = 1.0f;
  int32_t maxPos_ = 0;
  int32_t minPos_ = kMinPos;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool drawTransparentHandle_ = true;
  bool hexMode_ = false;
  bool learnHighlight_ = false;
  bool stepDone_ = false;
  float pressValue_ = 0.0f;
};
