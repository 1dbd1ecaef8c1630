#pragma once
#include <cstdint>
#include <filesystem>

// The one way the editor reaches the instrument: the current program's tone bytes, the program and
// its name, tone files, panic, the recording and parameter edits as user gestures. The instrument core
// implements it; the plug-in format behind it carries edits on to the host.
//
// Threads: the editor calls everything from the host's user-interface thread. The model honours the
// calls without waiting for the audio thread (requests go through its mailbox).
class EditorModel {
 public:
  static constexpr int32_t kNameSize = 16;  // 15 characters and a NUL

  // Tone byte indexes, which the editor's controls carry as their tags: the host's parameter indexes
  // (the instrument checks that its parameter table agrees) plus the buttons' bytes. Operators appear
  // in the order M1, C1, M2, C2, each a block of kPerOperator bytes.
  static constexpr int32_t kCon = 0;
  static constexpr int32_t kFl = 1;
  static constexpr int32_t kAms = 2;
  static constexpr int32_t kPms = 3;
  static constexpr int32_t kNfrq = 4;
  static constexpr int32_t kNoise = 5;
  static constexpr int32_t kLfrq = 6;
  static constexpr int32_t kAmd = 7;
  static constexpr int32_t kPmd = 8;
  static constexpr int32_t kFirstOperator = 11;
  static constexpr int32_t kPerOperator = 11;
  // Offsets inside an operator's block: TL, AR, D1R, D1L, D2R, RR, KS, MUL, DT1, DT2, then AMS-EN.
  static constexpr int32_t kOperatorFields = 10;
  static constexpr int32_t kOpAmsEn = 10;
  static constexpr int32_t kSlotBitFirst = 56;  // 56..59: the SLOT bit of M1, C1, M2, C2
  static constexpr int32_t kWaveFirst = 62;     // 62..65: waveform saw, square, triangle, noise
  static constexpr int32_t kConFirst = 66;      // 66..73: connection 0..7

  // How reading or writing a tone file ended; `line` counts from 1 (0 when no line is at fault).
  struct ToneFileResult {
    enum class Kind { kDone, kCannotOpen, kSyntax, kTooFewParameters, kCannotWrite, kNoTone, kOther };
    Kind kind;
    int32_t line;
  };
  // How ripping the tones out of a register log ended.
  struct LogImportResult {
    enum class Kind { kRead, kCannotOpen, kTruncated, kBadLog };
    Kind kind;
    int32_t first = 0;     // the program the first tone went to
    int32_t stored = 0;    // tones stored into the bank
    int32_t distinct = 0;  // distinct voices in the log, also those that found no room
  };
  // How saving the recorded register log ended; kPending: it goes on elsewhere and its result comes
  // later through takeLogSaveResult.
  enum class LogSaveResult {
    kSaved,
    kRecording,
    kNothingRecorded,
    kBusy,
    kCannotCreate,
    kWriteFailed,
    kPending
  };

  virtual ~EditorModel() = default;

  // The tone byte accessor on the current program's tone: parameters 0..54 as bytes, plus the SLOT
  // bits (56..59), waveform buttons (62..65) and connection buttons (66..73).
  virtual uint8_t toneByte(int32_t index) const = 0;
  virtual void setToneByte(int32_t index, uint8_t value) = 0;
  // The largest value of tone byte `index` (its parameter's top), 0 outside the parameters.
  virtual int32_t toneByteTop(int32_t index) const = 0;
  // Edits as the host hears them, so it stores them, records automation and marks the project changed.
  // The host parameter that tone byte `index` writes (OpMsk for the SLOT bits, WF and CON for their
  // buttons), or -1 when it writes none.
  virtual int32_t parameterOf(int32_t index) const = 0;
  // A parameter's normalised value (0..1) in the current program.
  virtual float getParameter(int32_t index) const = 0;
  // One gesture on parameter `index` (a whole drag, or one click, notch or key) brackets the writes
  // it makes; performEdit reports each written value.
  virtual void beginEdit(int32_t index) = 0;
  virtual void performEdit(int32_t index, float normalised) = 0;
  virtual void endEdit(int32_t index) = 0;
  // State beyond the current values of the parameters changed (an imported bank, its names, a learned
  // controller mapping): the host re-reads it.
  virtual void stateChanged() = 0;

  // The current program (0..127) and its name.
  virtual int32_t currentProgram() const = 0;
  virtual void programName(char (&name)[kNameSize]) const = 0;

  // The whole bank from or to an .opm tone file; an import that fails anywhere leaves the bank as it
  // was.
  virtual ToneFileResult importToneFile(const std::filesystem::path& path) = 0;
  virtual ToneFileResult exportToneFile(const std::filesystem::path& path) = 0;
  // Whether `path` names a register log (.vgm, .vgz or .s98 in any letter case).
  virtual bool isRegisterLog(const std::filesystem::path& path) const = 0;
  // Rips the tones out of the register log at `path` into the bank from the current program on.
  virtual LogImportResult importRegisterLog(const std::filesystem::path& path) = 0;

  // MIDI learn. The tag of the control the user touched last (-1: none) is the target: the next
  // controller that no function takes is mapped onto it, once, by the audio thread.
  virtual void setLearnTarget(int32_t tag) = 0;
  // The target still waiting for a controller, or -1.
  virtual int32_t learnTarget() const = 0;
  // The target a controller took since the last call (given up by the call), or -1.
  virtual int32_t takeLearnedTarget() = 0;

  // Silences every note (at the audio thread's next call).
  virtual void requestPanic() = 0;

  // The register recording: whether one runs, ending it (at the audio thread's next call), and saving
  // the finished log (as VGM when the name ends in .vgm or .vgz, else as S98).
  virtual bool isRecording() const = 0;
  virtual bool canSaveRecording() const = 0;
  virtual void requestRecordingFinish() = 0;
  virtual LogSaveResult saveRecording(const std::filesystem::path& path) = 0;
  // The result of the oldest save that answered kPending, once it has come; false while none has.
  virtual bool takeLogSaveResult(LogSaveResult& /*result*/) { return false; }
};
