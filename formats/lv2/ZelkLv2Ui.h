#pragma once
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "core/ZelkInstrument.h"
#include "editor/EditorHost.h"
#include "editor/EditorModel.h"
#include "editor/ZELKEdit.h"
#include "formats/lv2/Lv2Messages.h"

// The editor as an LV2 X11 UI: ZELKEdit in the host's window, over a model that talks to the plug-in
// only through its ports. Tone edits are control port writes, which the host records and passes on;
// bank changes, the learn target, panic and the recorder go as messages on the control port, and the
// plug-in's notify port keeps the model's copy of the bank, the current program and the recorder
// state. The copy is an instrument of its own that never plays: tone files and register logs are read
// into it and written from it here, and the bank goes to the plug-in, which does no file work. The
// host's ui:scaleFactor option, given at instantiation or set later, is the editor's host factor.
//
// Threads: the host's user-interface thread calls everything.
class ZelkLv2Ui : public EditorModel, private EditorHost {
 public:
  // Null when a required feature is missing or the window cannot be made.
  static ZelkLv2Ui* create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features);
  ~ZelkLv2Ui() override;
  ZelkLv2Ui(const ZelkLv2Ui&) = delete;
  ZelkLv2Ui& operator=(const ZelkLv2Ui&) = delete;

  void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
  // The host's idle call: the window's events and painting. 0 while open.
  int idle();
  // The host's options (a zero-keyed option ends the list): ui:scaleFactor, a positive atom:Float, is
  // taken; an open window redraws at it and asks the host for its new size. An LV2_Options_Status.
  uint32_t setOptions(const LV2_Options_Option* options);

  // EditorModel.
  uint8_t toneByte(int32_t index) const override;
  void setToneByte(int32_t index, uint8_t value) override;
  int32_t toneByteTop(int32_t index) const override;
  int32_t parameterOf(int32_t index) const override;
  float getParameter(int32_t index) const override;
  void beginEdit(int32_t index) override;
  void performEdit(int32_t index, float normalised) override;
  void endEdit(int32_t index) override;
  void stateChanged() override;
  int32_t currentProgram() const override { return copy_.currentProgram(); }
  void programName(char (&name)[kNameSize]) const override;
  ToneFileResult importToneFile(const std::filesystem::path& path) override;
  ToneFileResult exportToneFile(const std::filesystem::path& path) override;
  bool isRegisterLog(const std::filesystem::path& path) const override { return copy_.isRegisterLog(path); }
  LogImportResult importRegisterLog(const std::filesystem::path& path) override;
  // MIDI learn: the target goes to the plug-in, which tells when a controller took it.
  void setLearnTarget(int32_t tag) override;
  int32_t learnTarget() const override { return learnTarget_; }
  int32_t takeLearnedTarget() override;
  void requestPanic() override;
  bool isRecording() const override { return recording_; }
  bool canSaveRecording() const override { return canSave_; }
  void requestRecordingFinish() override;
  // The log lives in the plug-in: the path goes there, the plug-in's worker writes the file and the
  // result comes back on the notify port.
  LogSaveResult saveRecording(const std::filesystem::path& path) override;
  bool takeLogSaveResult(LogSaveResult& result) override;

 private:
  ZelkLv2Ui(LV2UI_Write_Function write, LV2UI_Controller controller, LV2_URID_Map* map,
            const LV2UI_Resize* resize, const LV2UI_Touch* touch);

  // Sends the message the writer puts into the forge to the plug-in's control port.
  template <typename Write>
  void send(Write&& write);
  void handleMessage(const LV2_Atom* message);
  void sendBank();
  const Tone& currentTone();
  // The editor's new size (a zoom) goes to the host through ui:resize.
  void requestWindowSize(int32_t width, int32_t height) override;

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  LV2_URID scaleFactorKey_;
  LV2_URID floatType_;
  const LV2UI_Resize* resize_;
  const LV2UI_Touch* touch_;
  Lv2Messages messages_;
  std::vector<uint8_t> outgoing_;
  ZelkInstrument copy_;  // the plug-in's bank and program as last heard, with this UI's edits
  bool recording_ = false;
  int32_t learnTarget_ = -1;
  int32_t learnedTarget_ = -1;
  bool canSave_ = false;
  std::deque<LogSaveResult> saveResults_;  // the plug-in's answers, oldest first
  ZELKEdit editor_;
};
