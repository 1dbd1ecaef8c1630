#pragma once
#include "formats/vst2/VstAbi.h"

class AudioEffect;

// Base of a plug-in editor as the host sees it through opcodes 13-15, 19, 59 and 60. Registers itself
// with its effect, which then announces the has-editor flag. Runs on the host's user-interface thread.
class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect);
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // Stores a pointer to the editor's own rectangle.
  virtual bool getRect(ERect** rect);
  // parent: the host's window (an X11 Window id on Linux, an HWND on Windows).
  virtual bool open(void* parent);
  virtual void close();
  virtual void idle() {}
  virtual bool onKeyDown(VstKeyCode& /*key*/) { return false; }
  virtual bool onKeyUp(VstKeyCode& /*key*/) { return false; }
  virtual bool onWheel(float /*distance*/) { return false; }
  bool isOpen() const { return systemWindow != nullptr; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
  ERect rect{};
};
