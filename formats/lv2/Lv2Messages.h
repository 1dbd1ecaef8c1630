#pragma once
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <span>
#include <string_view>

// The messages between the plug-in and its UI on the control and notify atom ports: atom objects
// whose type says what they are (Lv2Uris). The DSP and the UI each hold one, with a forge of their own.
class Lv2Messages {
 public:
  struct Urids {
    LV2_URID atomChunk, atomInt, atomBool, atomObject, atomSequence, atomPath, eventTransfer;
    LV2_URID toneGet, tone, bank, panic, recordingFinish, learn, stateChanged, saveLog, logSaved;
    LV2_URID program, record, bankChunk, index, recording, canSave, path, result;
  };

  explicit Lv2Messages(LV2_URID_Map* map);
  const Urids& urids() const { return urids_; }
  LV2_Atom_Forge& forge() { return forge_; }

  // Each writes one object at the forge's position; false when the buffer had no room.
  // The current program's tone and the recorder's state: running, and holding a log to save.
  bool writeTone(int32_t program, std::span<const uint8_t> record, bool recording, bool canSave);
  bool writeBank(std::span<const uint8_t> bank);
  bool writeLearn(int32_t index);
  // The path (UTF-8) to save the recording at, and the save's result.
  bool writeSaveLog(std::string_view path);
  bool writeLogSaved(int32_t result);
  // A message without properties (ToneGet, Panic, RecordingFinish).
  bool writeBare(LV2_URID type);

  // The object's type, or 0 when `atom` is no object.
  LV2_URID typeOf(const LV2_Atom* atom) const;
  // Properties of an object; null / false when it has none of that key and type.
  std::span<const uint8_t> chunk(const LV2_Atom_Object* object, LV2_URID key) const;
  bool integer(const LV2_Atom_Object* object, LV2_URID key, int32_t& value) const;
  bool boolean(const LV2_Atom_Object* object, LV2_URID key, bool& value) const;
  // A path's bytes without the closing zero; false when it has none or holds a zero before its end.
  bool path(const LV2_Atom_Object* object, LV2_URID key, std::string_view& value) const;

 private:
  const LV2_Atom* property(const LV2_Atom_Object* object, LV2_URID key, LV2_URID type) const;
  // Opens an object of `type`, lets `body` write its properties and closes it, whether or not they fit.
  template <class Body>
  bool writeObject(LV2_URID type, Body body) {
    LV2_Atom_Forge_Frame frame;
    if (lv2_atom_forge_object(&forge_, &frame, 0, type) == 0) return false;
    const bool ok = body();
    lv2_atom_forge_pop(&forge_, &frame);
    return ok;
  }
  // An object of `type` whose one property `key` is an integer.
  bool writeInteger(LV2_URID type, LV2_URID key, int32_t value);

  Urids urids_;
  LV2_Atom_Forge forge_;
};
