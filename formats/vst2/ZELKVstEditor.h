#pragma once
#include <cstdint>
#include <memory>

#include "editor/EditorHost.h"
#include "editor/ZELKEdit.h"
#include "formats/vst2/AEffEditor.h"

class EditorModel;

// The editor as a VST 2.4 host sees it (opcodes 13-15, 19, 59 and 60): the instrument's ZELKEdit in
// the host's window, whose size requests go to the host as its size-window request. User-interface
// thread.
class ZELKVstEditor : public AEffEditor, private EditorHost {
 public:
  // Registers itself with `owner`, which owns it from then on.
  ZELKVstEditor(AudioEffect* owner, EditorModel* model);

  // The window's size at the scale the next open uses (or the open window's).
  bool getRect(ERect** rect) override;
  bool open(void* parent) override;
  void close() override;
  void idle() override;
  // True only when the window used the key.
  bool onKeyDown(VstKeyCode& key) override;
  // The mouse wheel reaches the sliders through the window itself.
  bool onWheel(float) override { return false; }

  ZELKEdit& editor() { return editor_; }

 private:
  void requestWindowSize(int32_t width, int32_t height) override;
  void takeSize(CPoint size);

  ZELKEdit editor_;
};
