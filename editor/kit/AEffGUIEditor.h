#pragma once
#include <memory>

#include "editor/kit/CRect.h"
#include "editor/kit/CWindowBackend.h"
#include "vst/AEffEditor.h"

class CFrame;

// Editor base on top of the kit: holds the frame between open and close, forwards the host's idle and
// keys to it and passes the controls' begin and end of an edit to the host. Subclasses build the
// frame in open. User-interface thread.
class AEffGUIEditor : public AEffEditor {
 public:
  explicit AEffGUIEditor(AudioEffect* effect);
  ~AEffGUIEditor() override;

  // Destroys the frame with all its views.
  void close() override;
  void idle() override;
  // True only when the frame used the key.
  bool onKeyDown(VstKeyCode& key) override;

  // A control's gesture begins or ends; `index` is the control's tag. The base passes it to the host
  // as the parameter of that index.
  virtual void beginEdit(int32_t index);
  virtual void endEdit(int32_t index);

  CFrame* getFrame() const { return frame; }
  AudioEffect* getEffect() const { return effect; }
  // The frame's window: a child of the host's `parent`, or none at all (offscreen drawing) when the
  // parent is null.
  virtual std::unique_ptr<CWindowBackend> createWindow(void* parent, const CRect& size);

 protected:
  CFrame* frame = nullptr;
};
