#pragma once

// The URIs of our own that the bundle, the plug-in, its tools and its test host share.
namespace Lv2Uris {
inline constexpr const char* kPlugin = "urn:zelk-fm:lv2:zelk";
// State properties: the whole bank as a chunk of program records, the current program, and one
// program record (a preset's tone, applied to the current program).
inline constexpr const char* kStateBank = "urn:zelk-fm:lv2:zelk#bank";
inline constexpr const char* kStateProgram = "urn:zelk-fm:lv2:zelk#program";
inline constexpr const char* kStateTone = "urn:zelk-fm:lv2:zelk#tone";
// Presets are named after the plug-in's URI, "#preset" and the tone number.
inline constexpr const char* kPresetPrefix = "urn:zelk-fm:lv2:zelk#preset";
// The editor's messages on the control and notify atom ports: objects of these types.
inline constexpr const char* kToneGet = "urn:zelk-fm:lv2:zelk#ToneGet";  // UI: send Tone and Bank
inline constexpr const char* kTone = "urn:zelk-fm:lv2:zelk#Tone";        // DSP: program, record, recorder
inline constexpr const char* kBank = "urn:zelk-fm:lv2:zelk#Bank";        // both: the whole bank
inline constexpr const char* kPanic = "urn:zelk-fm:lv2:zelk#Panic";      // UI: silence every note
inline constexpr const char* kRecordingFinish = "urn:zelk-fm:lv2:zelk#RecordingFinish";  // UI
inline constexpr const char* kLearn = "urn:zelk-fm:lv2:zelk#Learn";        // UI: target; DSP: target taken
inline constexpr const char* kSaveLog = "urn:zelk-fm:lv2:zelk#SaveLog";    // UI: save the recording at path
inline constexpr const char* kLogSaved = "urn:zelk-fm:lv2:zelk#LogSaved";  // DSP: the save's result
// Their properties.
inline constexpr const char* kKeyIndex = "urn:zelk-fm:lv2:zelk#index";
inline constexpr const char* kKeyRecording = "urn:zelk-fm:lv2:zelk#recording";
inline constexpr const char* kKeyCanSave = "urn:zelk-fm:lv2:zelk#canSave";
inline constexpr const char* kKeyPath = "urn:zelk-fm:lv2:zelk#path";
inline constexpr const char* kKeyResult = "urn:zelk-fm:lv2:zelk#result";  // EditorModel::LogSaveResult
// The UI and the files of the bundle.
inline constexpr const char* kUi = "urn:zelk-fm:lv2:zelk#ui";
inline constexpr const char* kUiBinary = "ZELK_ui.so";
inline constexpr const char* kBinary = "ZELK.so";
inline constexpr const char* kPluginTtl = "ZELK.ttl";
inline constexpr const char* kPresetsTtl = "presets.ttl";
}  // namespace Lv2Uris
