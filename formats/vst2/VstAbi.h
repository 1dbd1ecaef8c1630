/*
 * Declares the VST 2.4 records, entry-point signatures, flags and opcode numbers so that plug-in
 * and host agree on memory layout and calling convention. Packing at 8 together with the static
 * asserts pins the records to the interface's sizes and offsets. The enums give the numeric values
 * that the dispatcher table and the host requests use.
 */
#pragma once
// Records, opcodes and constants of the VST 2.4 binary interface, written from the published layout
// facts. Only the pieces this product speaks are declared.
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On Windows every entry and callback uses the cdecl convention; elsewhere the platform default
// applies.
#define ZELK_VST_CALL __cdecl
#else
#define ZELK_VST_CALL
#endif

struct AEffect;

using VstIntPtr = intptr_t;
using HostCallback = VstIntPtr(ZELK_VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                               VstIntPtr value, void* ptr, float opt);
using DispatcherProc = VstIntPtr(ZELK_VST_CALL*)(AEffect* effect, int32_t opcode, int32_t index,
                                                 VstIntPtr value, void* ptr, float opt);
using ProcessProc = void(ZELK_VST_CALL*)(AEffect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void(ZELK_VST_CALL*)(AEffect* effect, double** inputs, double** outputs,
                                               int32_t frames);
using SetParameterProc = void(ZELK_VST_CALL*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float(ZELK_VST_CALL*)(AEffect* effect, int32_t index);

// Four-character code, first character in the most significant byte.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
  // Each char goes through uint8_t first, so a char above 127 is not sign-extended into the higher
  // bytes; e.g. ('A','B','C','D') gives 0x41424344.
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');
constexpr int32_t kVstVersion = 2400;

#pragma pack(push, 8)
// Field order and types are the binary contract with the host. On 64-bit, magic plus padding fills
// 8 bytes, the four pointers end at 40, the six int32 at 64 and the two reserved words at 80. The
// three int32 and the float end at 96, object and user at 112, and uniqueID and version at 120.
// The two process pointers end at 136, and future brings the total to 192, as asserted below.
struct AEffect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // deprecated accumulating entry
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  VstIntPtr reserved1;
  VstIntPtr reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;  // the plug-in object
  void* user;    // the host's
  int32_t uniqueID;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

struct VstEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  // A generic event of the same 32-byte size as VstMidiEvent; the type field tells which record
  // the host actually sent.
  char data[16];
};

struct VstMidiEvent {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};

struct VstEvents {
  int32_t numEvents;
  // On 64-bit, 4 bytes of padding follow numEvents, so this word sits at 8 and events at 16, as
  // asserted below.
  VstIntPtr reserved;
  VstEvent* events[2];  // hosts pass numEvents pointers
};

struct ERect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};
#pragma pack(pop)

// Assertions conditioned on pointer size check only 64-bit builds; the 32-bit layouts of these
// records are not checked.
static_assert(sizeof(void*) != 8 || sizeof(AEffect) == 192, "AEffect layout");
static_assert(sizeof(void*) != 8 || offsetof(AEffect, processReplacing) == 120, "AEffect layout");
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent layout");
static_assert(sizeof(void*) != 8 || offsetof(VstEvents, events) == 16, "VstEvents layout");
static_assert(sizeof(VstPinProperties) == 128, "VstPinProperties layout");
static_assert(sizeof(ERect) == 8, "ERect layout");

// Bit masks for AEffect::flags, set and cleared by setFlag; e.g. a synth with an editor that also
// processes replacing has 1|16|256 = 273.
enum EffectFlags : int32_t {
  kFlagHasEditor = 1 << 0,
  kFlagCanReplacing = 1 << 4,
  kFlagProgramChunks = 1 << 5,
  kFlagIsSynth = 1 << 8,
  kFlagNoSoundInStop = 1 << 9,
  kFlagCanDoubleReplacing = 1 << 12,
};

enum EventType : int32_t { kEventMidi = 1, kEventSysex = 6 };

enum PinFlags : int32_t { kPinIsActive = 1, kPinIsStereo = 2, kPinUseSpeaker = 4 };

enum PlugCategory : int32_t { kCategoryUnknown = 0, kCategoryEffect = 1, kCategorySynth = 2 };

// Host -> plug-in opcodes.
enum PluginOpcode : int32_t {
  kOpOpen = 0,
  kOpClose = 1,
  kOpSetProgram = 2,
  kOpGetProgram = 3,
  kOpSetProgramName = 4,
  kOpGetProgramName = 5,
  kOpGetParamLabel = 6,
  kOpGetParamDisplay = 7,
  kOpGetParamName = 8,
  kOpGetVu = 9,
  kOpSetSampleRate = 10,
  kOpSetBlockSize = 11,
  kOpMainsChanged = 12,
  kOpEditGetRect = 13,
  kOpEditOpen = 14,
  kOpEditClose = 15,
  // Opcode numbers have gaps; only the listed values are named, and unlisted numbers such as 16 to
  // 18 have no entry here.
  kOpEditIdle = 19,
  kOpIdentify = 22,
  kOpGetChunk = 23,
  kOpSetChunk = 24,
  kOpProcessEvents = 25,
  kOpCanBeAutomated = 26,
  kOpString2Parameter = 27,
  kOpGetProgramNameIndexed = 29,
  kOpGetInputProperties = 33,
  kOpGetOutputProperties = 34,
  kOpGetPlugCategory = 35,
  kOpSetSpeakerArrangement = 42,
  kOpSetBypass = 44,
  kOpGetEffectName = 45,
  kOpGetVendorString = 47,
  kOpGetProductString = 48,
  kOpGetVendorVersion = 49,
  kOpVendorSpecific = 50,
  kOpCanDo = 51,
  kOpGetTailSize = 52,
  kOpGetParameterProperties = 56,
  kOpGetVstVersion = 58,
  kOpEditKeyDown = 59,
  kOpEditKeyUp = 60,
  kOpSetEditKnobMode = 61,
  kOpBeginSetProgram = 67,
  kOpEndSetProgram = 68,
  kOpStartProcess = 71,
  kOpStopProcess = 72,
  kOpSetProcessPrecision = 77,
  kOpGetNumMidiInputChannels = 78,
  kOpGetNumMidiOutputChannels = 79,
};

// Plug-in -> host opcodes.
enum HostOpcode : int32_t {
  kHostAutomate = 0,
  kHostVersion = 1,
  kHostWantMidi = 6,
  kHostGetTime = 7,
  kHostSizeWindow = 15,
  kHostGetDirectory = 41,
  kHostUpdateDisplay = 42,
  kHostBeginEdit = 43,
  kHostEndEdit = 44,
};

// String limits in characters, not counting the NUL.
constexpr int kMaxParamStrLen = 8;
constexpr int kMaxProgNameLen = 24;
constexpr int kMaxEffectNameLen = 32;
constexpr int kMaxVendorStrLen = 64;
constexpr int kMaxProductStrLen = 64;

// Modifier bits of the key opcodes' opt argument.
enum KeyModifier : int32_t { kModShift = 1, kModAlternate = 2, kModCommand = 4, kModControl = 8 };

// Virtual key codes used by the editor.
enum VirtualKey : int32_t { kVkDelete = 22, kVkAdd = 35, kVkSubtract = 37, kVkAlt = 56 };

// A key as the editor receives it from opcodes 59/60.
struct VstKeyCode {
  // character comes from the opcode's index, virt from its value (a VirtualKey) and modifier from
  // opt (KeyModifier bits).
  int32_t character;
  uint8_t virt;
  uint8_t modifier;
};
