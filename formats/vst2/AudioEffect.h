#pragma once
#include <memory>

#include "formats/vst2/VstAbi.h"

class AEffEditor;

// The plug-in side of the VST 2.4 interface: owns the host-visible AEffect record, wraps the host
// callback and offers the core operations as virtuals with the interface's published defaults.
// The opcode dispatch lives in AudioEffectX.
class AudioEffect {
 public:
  AudioEffect(HostCallback host, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }
  static AudioEffect* fromAeffect(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

  // Routes one host opcode. Unknown opcodes answer 0.
  virtual VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt) = 0;

  // Lifecycle.
  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  virtual void setBlockSize(int32_t size) { blockSize = size; }

  // Audio. The accumulating and double entries render nothing unless overridden.
  virtual void process(float** /*inputs*/, float** /*outputs*/, int32_t /*frames*/) {}
  virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
  virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, int32_t /*frames*/) {}

  // Parameters.
  virtual void setParameter(int32_t /*index*/, float /*value*/) {}
  virtual float getParameter(int32_t /*index*/) { return 0.0f; }
  virtual void getParameterLabel(int32_t /*index*/, char* label) { label[0] = 0; }
  virtual void getParameterDisplay(int32_t /*index*/, char* text) { text[0] = 0; }
  virtual void getParameterName(int32_t /*index*/, char* text) { text[0] = 0; }

  // Programs and chunks. isPreset: true for one program, false for the bank.
  virtual void setProgram(int32_t program) { curProgram = program; }
  virtual int32_t getProgram() { return curProgram; }
  virtual void setProgramName(char* /*name*/) {}
  virtual void getProgramName(char* name) { name[0] = 0; }
  virtual int32_t getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
  virtual int32_t setChunk(void* /*data*/, int32_t /*byteSize*/, bool /*isPreset*/) { return 0; }

  // Identity setters used during construction.
  void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
  void setNumInputs(int32_t n) { cEffect.numInputs = n; }
  void setNumOutputs(int32_t n) { cEffect.numOutputs = n; }
  void canProcessReplacing(bool on = true) { setFlag(kFlagCanReplacing, on); }
  void canDoubleReplacing(bool on = true) { setFlag(kFlagCanDoubleReplacing, on); }
  void programsAreChunks(bool on = true) { setFlag(kFlagProgramChunks, on); }
  void isSynth(bool on = true) { setFlag(kFlagIsSynth, on); }
  // Takes ownership of the editor and announces the has-editor flag.
  void setEditor(AEffEditor* e);
  AEffEditor* getEditor() { return editor.get(); }

  float getSampleRate() const { return sampleRate; }
  int32_t getBlockSize() const { return blockSize; }

  // Host requests.
  VstIntPtr callHost(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
  int32_t getMasterVersion();
  // The plug-in library's directory as the host reports it, or null.
  const char* getDirectory();
  bool beginEdit(int32_t index);
  bool endEdit(int32_t index);
  // Tells the host that parameter `index` now holds the normalised `value` (its automate request),
  // so it stores the value, records it as automation and marks the project changed.
  void automate(int32_t index, float value);
  // Asks the host to re-read names, programs and parameters (its display update).
  bool updateDisplay();

 protected:
  void setFlag(int32_t flag, bool on) {
    cEffect.flags = on ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
  }

  HostCallback audioMaster;
  std::unique_ptr<AEffEditor> editor;
  float sampleRate = 44100.0f;
  int32_t blockSize = 1024;
  int32_t numPrograms;
  int32_t numParams;
  int32_t curProgram = 0;
  AEffect cEffect{};
};
