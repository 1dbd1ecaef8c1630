#pragma once
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <span>

// The messages between the plug-in and its UI on the control and notify atom ports: atom objects
// whose type says what they are (Lv2Uris). The DSP and the UI each hold one, with a forge of their own.
class Lv2Messages {
 public:
  struct Urids {
    LV2_URID atomChunk, atomInt, atomBool, atomObject, atomSequence, eventTransfer;
    LV2_URID toneGet, tone, bank, panic, recordingFinish, learn, stateChanged;
    LV2_URID program, record, bankChunk, index, recording;
  };

  explicit Lv2Messages(LV2_URID_Map* map);
  const Urids& urids() const { return urids_; }
  LV2_Atom_Forge& forge() { return forge_; }

  // Each writes one object at the forge's position; false when the buffer had no room.
  bool writeTone(int32_t program, std::span<const uint8_t> record, bool recording);
  bool writeBank(std::span<const uint8_t> bank);
  bool writeLearn(int32_t index);
  // A message without properties (ToneGet, Panic, RecordingFinish).
  bool writeBare(LV2_URID type);

  // The object's type, or 0 when `atom` is no object.
  LV2_URID typeOf(const LV2_Atom* atom) const;
  // Properties of an object; null / false when it has none of that key and type.
  std::span<const uint8_t> chunk(const LV2_Atom_Object* object, LV2_URID key) const;
  bool integer(const LV2_Atom_Object* object, LV2_URID key, int32_t& value) const;
  bool boolean(const LV2_Atom_Object* object, LV2_URID key, bool& value) const;

 private:
  const LV2_Atom* property(const LV2_Atom_Object* object, LV2_URID key, LV2_URID type) const;

  Urids urids_;
  LV2_Atom_Forge forge_;
};
