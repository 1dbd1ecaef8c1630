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
// The files of the bundle.
inline constexpr const char* kBinary = "ZELK.so";
inline constexpr const char* kPluginTtl = "ZELK.ttl";
inline constexpr const char* kPresetsTtl = "presets.ttl";
}  // namespace Lv2Uris
