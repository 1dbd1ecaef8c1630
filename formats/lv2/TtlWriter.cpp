/*
 * Writes the bundle's Turtle descriptions as text: the manifest naming the plug-in, its UI and
 * presets; the plug-in file with its ports, UI and state properties; and the presets file with
 * each starter tone's port values and record. Port indices, symbols, defaults and ranges come from
 * ZelkLv2 and ControlPorts, so the description matches what the plug-in connects and reads.
 * starterCount decides how many presets to write, and presetUri gives the manifest and the presets
 * file the same names.
 */
#include "formats/lv2/TtlWriter.h"

#include <cstdio>
#include <cstring>

#include "core/ProgramChunk.h"
#include "driver/ParameterTable.h"
#include "formats/lv2/ControlPorts.h"
#include "formats/lv2/Lv2Uris.h"
#include "formats/lv2/ZelkLv2.h"

namespace {
// Each writer emits these first, so every file parses on its own.
constexpr const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Room for a whole bank message and the smaller ones beside it.
constexpr int32_t kNotifyBufferSize = 32768;

// A name's index is the waveform port's value it labels, 0..3.
constexpr const char* kWaveformNames[] = {"Saw", "Sqr", "Tri", "Noise"};

std::string uri(const char* text) {
  return std::string("<") + text + ">";
}

// A Turtle string literal.
std::string quoted(const char* text) {
  // Only quotes and backslashes are escaped: a"b is written as "a\"b"; other characters pass
  // unchanged.
  std::string out = "\"";
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

std::string symbolOf(int32_t index) {
  char symbol[ControlPorts::kSymbolSize];
  ControlPorts::symbol(index, symbol);
  // ControlPorts::symbol ends the text with a NUL, within its size.
  return symbol;
}

std::string nameOf(int32_t index) {
  char name[ParameterTable::kTextLimit + 1];
  ParameterTable::name(index, name);
  return name;
}

// One control port: its index is the parameter's offset past kFirstControlPort, and its default is
// the default tone's field in port units.
void writeControlPort(std::ostream& out, int32_t index, const Tone& defaults) {
  const ParameterTable::Entry* e = ParameterTable::entry(index);
  out << "  [\n"
      << "    a lv2:InputPort , lv2:ControlPort ;\n"
      << "    lv2:index " << ZelkLv2::kFirstControlPort + static_cast<uint32_t>(index) << " ;\n"
      << "    lv2:symbol \"" << symbolOf(index) << "\" ;\n"
      << "    lv2:name " << quoted(nameOf(index).c_str()) << " ;\n"
      << "    lv2:default " << ControlPorts::portValue(defaults, index) << " ;\n"
      << "    lv2:minimum 0 ;\n"
      << "    lv2:maximum " << ControlPorts::top(index) << " ;\n";
  const bool isSwitch =
      e->kind == ParameterTable::Kind::kNoiseSwitch || e->kind == ParameterTable::Kind::kAmeSwitch;
  if (isSwitch) {
    // No ';' here: portProperty is the port's last statement before ']'.
    out << "    lv2:portProperty lv2:integer , lv2:toggled\n";
  } else if (e->kind == ParameterTable::Kind::kWaveform) {
    out << "    lv2:portProperty lv2:integer , lv2:enumeration ;\n    lv2:scalePoint";
    for (int32_t v = 0; v < static_cast<int32_t>(std::size(kWaveformNames)); ++v) {
      // The first scale point follows a space; each later one follows a comma and a new line.
      out << (v == 0 ? " " : " ,\n      ") << "[ rdfs:label " << quoted(kWaveformNames[v]) << " ; rdf:value "
          << v << " ]";
    }
    out << "\n";
  } else {
    out << "    lv2:portProperty lv2:integer\n";
  }
  out << "  ]";
}
}  // namespace

// `presets` should match the count given to writePresets, so each preset named here has its
// description in presets.ttl.
void TtlWriter::writeManifest(std::ostream& out, const std::string& binary, int32_t presets) {
  out << kPrefixes;
  out << uri(Lv2Uris::kPlugin) << "\n"
      << "  a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "  lv2:binary <" << binary << "> ;\n"
      << "  rdfs:seeAlso <" << Lv2Uris::kPluginTtl << "> .\n\n"
      << uri(Lv2Uris::kUi) << "\n"
      << "  a ui:X11UI ;\n"
      << "  ui:binary <" << Lv2Uris::kUiBinary << "> ;\n"
      << "  rdfs:seeAlso <" << Lv2Uris::kPluginTtl << "> .\n";
  // Preset URIs come from presetUri, the same names writePresets uses.
  for (int32_t t = 0; t < presets; ++t) {
    out << "\n<" << presetUri(t) << ">\n"
        << "  a pset:Preset ;\n"
        << "  lv2:appliesTo " << uri(Lv2Uris::kPlugin) << " ;\n"
        << "  rdfs:seeAlso <" << Lv2Uris::kPresetsTtl << "> .\n";
  }
}

// The port list is one lv2:port statement: each port ends in " ,", and the last atom port closes
// it with " .".
void TtlWriter::writePlugin(std::ostream& out, const Tone& defaults) {
  out << kPrefixes;
  out << uri(Lv2Uris::kPlugin) << "\n"
      << "  a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "  doap:name \"ZELK FM\" ;\n"
      << "  lv2:requiredFeature urid:map ;\n"
      << "  lv2:optionalFeature lv2:hardRTCapable , work:schedule ;\n"
      << "  lv2:extensionData state:interface , work:interface ;\n"
      << "  ui:ui " << uri(Lv2Uris::kUi) << " ;\n"
      << "  lv2:port\n"
      << "  [\n"
      << "    a lv2:InputPort , atom:AtomPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    atom:supports midi:MidiEvent ;\n"
      << "    lv2:designation lv2:control ;\n"
      << "    lv2:index " << ZelkLv2::kEventsPort << " ;\n"
      << "    lv2:symbol \"events\" ;\n"
      << "    lv2:name \"MIDI In\"\n"
      << "  ] ,\n";
  // The outputs keep the VST build's pin labels.
  const struct {
    uint32_t index;
    const char* symbol;
    const char* name;
  } outputs[] = {{ZelkLv2::kLeftPort, "out_l", "ZELK 1"}, {ZelkLv2::kRightPort, "out_r", "ZELK 2"}};
  for (const auto& o : outputs) {
    out << "  [\n"
        << "    a lv2:OutputPort , lv2:AudioPort ;\n"
        << "    lv2:index " << o.index << " ;\n"
        << "    lv2:symbol \"" << o.symbol << "\" ;\n"
        << "    lv2:name \"" << o.name << "\"\n"
        << "  ] ,\n";
  }
  // Each control port takes a comma, since the editor's atom ports follow it.
  for (int32_t i = 0; i < ControlPorts::kCount; ++i) {
    writeControlPort(out, i, defaults);
    out << " ,\n";
  }
  // The UI's message ports; the notify buffer holds a whole bank.
  out << "  [\n"
      << "    a lv2:InputPort , atom:AtomPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    lv2:index " << ZelkLv2::kControlPort << " ;\n"
      << "    lv2:symbol \"control\" ;\n"
      << "    lv2:name \"Editor In\"\n"
      << "  ] ,\n"
      << "  [\n"
      << "    a lv2:OutputPort , atom:AtomPort ;\n"
      << "    atom:bufferType atom:Sequence ;\n"
      << "    rsz:minimumSize " << kNotifyBufferSize << " ;\n"
      << "    lv2:index " << ZelkLv2::kNotifyPort << " ;\n"
      << "    lv2:symbol \"notify\" ;\n"
      << "    lv2:name \"Editor Out\"\n"
      << "  ] .\n\n";
  // The editor: a child of the host's window, driven by the host's idle calls, talking to the plug-in
  // only through ports.
  out << uri(Lv2Uris::kUi) << "\n"
      << "  a ui:X11UI ;\n"
      << "  lv2:requiredFeature urid:map , ui:parent , ui:idleInterface ;\n"
      << "  lv2:optionalFeature ui:resize , ui:touch , opts:options ;\n"
      << "  lv2:extensionData ui:idleInterface , opts:interface ;\n"
      << "  opts:supportedOption ui:scaleFactor ;\n"
      << "  ui:portNotification [\n"
      << "    ui:plugin " << uri(Lv2Uris::kPlugin) << " ;\n"
      << "    lv2:symbol \"notify\" ;\n"
      << "    ui:protocol atom:eventTransfer\n"
      << "  ] .\n";
  // The state's properties, which the presets use too.
  const struct {
    const char* uri;
    const char* label;
    const char* range;
  } properties[] = {{Lv2Uris::kStateBank, "bank", "atom:Chunk"},
                    {Lv2Uris::kStateProgram, "current program", "atom:Int"},
                    {Lv2Uris::kStateTone, "program record", "atom:Chunk"}};
  // Declares the properties that save, restore and the presets' state use, with the atom type each
  // holds.
  for (const auto& p : properties) {
    out << "\n"
        << uri(p.uri) << "\n"
        << "  a rdf:Property ;\n"
        << "  rdfs:label \"" << p.label << "\" ;\n"
        << "  rdfs:range " << p.range << " .\n";
  }
}

// Each preset lists every control port's value and carries the full program record as state, so
// loading it sets the ports and the whole tone.
void TtlWriter::writePresets(std::ostream& out, const ToneBank& bank, int32_t presets) {
  out << kPrefixes;
  for (int32_t t = 0; t < presets; ++t) {
    const Tone& tone = bank[t];
    char name[Tone::kNameSize];
    loadName(tone, name);
    std::vector<uint8_t> record(ProgramChunk::kRecordSize);
    ProgramChunk::writeRecord(tone, record.data());
    out << "<" << presetUri(t) << ">\n"
        << "  a pset:Preset ;\n"
        << "  lv2:appliesTo " << uri(Lv2Uris::kPlugin) << " ;\n"
        << "  rdfs:label " << quoted(name) << " ;\n"
        << "  lv2:port";
    for (int32_t i = 0; i < ControlPorts::kCount; ++i) {
      out << (i == 0 ? " " : " ,\n    ") << "[ lv2:symbol \"" << symbolOf(i) << "\" ; pset:value "
          << ControlPorts::portValue(tone, i) << ".0 ]";
    }
    out << " ;\n"
        << "  state:state [\n"
        << "    " << uri(Lv2Uris::kStateTone) << " \"" << base64(record) << "\"^^xsd:base64Binary\n"
        << "  ] .\n\n";
  }
}

// Counts the leading tones whose record differs from a fresh default tone's, stopping at the first
// that matches: if tones 0..9 are edited and tone 10 is default, the count is 10, whatever
// follows. Comparing records means only the bytes a record holds count.
int32_t TtlWriter::starterCount(const ToneBank& bank) {
  const Tone fresh = Tone::defaultTone();
  std::vector<uint8_t> defaultRecord(ProgramChunk::kRecordSize), record(ProgramChunk::kRecordSize);
  ProgramChunk::writeRecord(fresh, defaultRecord.data());
  int32_t count = 0;
  // Bounded by kTones when no tone matches the default.
  while (count < ToneBank::kTones) {
    ProgramChunk::writeRecord(bank[count], record.data());
    if (record == defaultRecord) break;
    ++count;
  }
  return count;
}

std::string TtlWriter::presetUri(int32_t tone) {
  char number[8];
  // Three digits, zero-padded: tone 7 gives the suffix "007"; the buffer leaves room for longer
  // numbers.
  std::snprintf(number, sizeof number, "%03d", tone);
  return std::string(Lv2Uris::kPresetPrefix) + number;
}

// Standard base64: each 3 bytes become 4 digits, and a short final group is padded with '='. "Ma"
// (0x4D 0x61) makes group 0x4D6100 and gives "TWE="; an empty vector gives an empty string.
std::string TtlWriter::base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    // The group's first byte sits at bits 16..23, the next two below it, so each 6-bit digit is
    // read from the top down.
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    // One byte left gives two '=', two bytes give one.
    out += n > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += n > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}
