#pragma once
#include <cstdint>

#include "core/ZelkInstrument.h"
#include "formats/vst2/AudioEffectX.h"
#include "formats/vst2/VstHostEdits.h"

class ZELKEdit;

// The plug-in object a VST 2.4 host sees: translates the host's calls into those of the instrument
// core it owns, and owns (through the base) the editor.
class ZELK : public AudioEffectX, private ZelkInstrument::EditorLink {
 public:
  static constexpr int32_t kNumPrograms = ZelkInstrument::kNumPrograms;
  static constexpr int32_t kNumParams = ZelkInstrument::kNumParams;
  static constexpr int32_t kUniqueId = fourCharCode('Z', 'E', 'L', 'K');

  explicit ZELK(HostCallback host);
  ~ZELK() override;

  void open() override;
  void close() override;
  void suspend() override;
  void resume() override;
  void setSampleRate(float rate) override;
  // Audio thread.
  void processReplacing(float** inputs, float** outputs, int32_t frames) override;
  int32_t processEvents(VstEvents* events) override;

  // Parameters of the current program. Any thread.
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void getParameterLabel(int32_t index, char* label) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterName(int32_t index, char* text) override;

  // Programs and chunks. Host threads.
  // Makes program p the host's current program and MIDI channel 0's program.
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  // Hosts list the programs by these: the bank's names; false outside 0..127.
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  int32_t getChunk(void** data, bool isPreset) override;
  // Answers 1 when the chunk held what its kind needs and was read, 0 when it changed nothing.
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;

  bool getOutputProperties(int32_t index, VstPinProperties* props) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstIntPtr vendorSpecific(int32_t lArg, VstIntPtr lArg2, void* ptr, float opt) override;
  int32_t canDo(char* text) override;

  ZelkInstrument& instrument() { return instrument_; }
  // The editor inside the host's editor object, or null when it could not be made.
  ZELKEdit* zelkEditor();

 private:
  // The instrument's editor link: reaches the editor when there is one.
  void refreshControls() override;
  void setLearnedParameter(int32_t index, float value) override { setParameter(index, value); }

  ZelkInstrument instrument_;
  // The editor's edits as host requests; outlives the editor, which the destructor removes first.
  VstHostEdits hostEdits_{this};
};
