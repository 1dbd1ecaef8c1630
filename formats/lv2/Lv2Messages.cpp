/*
 * Maps every URI the messages use once, at construction, then builds and reads the atom objects
 * exchanged with the UI. Writers open an object at the forge's current position and add keyed
 * properties in a fixed order, each forge call reporting whether it found room. Readers check an
 * atom's type and size before touching its body, so a malformed message gives 0, an empty span or
 * false rather than a read past its end.
 */
#include "formats/lv2/Lv2Messages.h"

#include <lv2/atom/util.h>
#include <lv2/state/state.h>

#include "formats/lv2/Lv2Uris.h"

Lv2Messages::Lv2Messages(LV2_URID_Map* map) {
  auto id = [map](const char* uri) { return map->map(map->handle, uri); };
  // The ids are listed in the order of Urids' members, since brace assignment fills them by
  // position; swapping two would silently give a property another's id.
  urids_ = {id(LV2_ATOM__Chunk),         id(LV2_ATOM__Int),           id(LV2_ATOM__Bool),
            id(LV2_ATOM__Object),        id(LV2_ATOM__Sequence),      id(LV2_ATOM__Path),
            id(LV2_ATOM__eventTransfer), id(Lv2Uris::kToneGet),       id(Lv2Uris::kTone),
            id(Lv2Uris::kBank),          id(Lv2Uris::kPanic),         id(Lv2Uris::kRecordingFinish),
            id(Lv2Uris::kLearn),         id(LV2_STATE__StateChanged), id(Lv2Uris::kSaveLog),
            id(Lv2Uris::kLogSaved),      id(Lv2Uris::kStateProgram),  id(Lv2Uris::kStateTone),
            id(Lv2Uris::kStateBank),     id(Lv2Uris::kKeyIndex),      id(Lv2Uris::kKeyRecording),
            id(Lv2Uris::kKeyCanSave),    id(Lv2Uris::kKeyPath),       id(Lv2Uris::kKeyResult)};
  // The forge writes nowhere until a caller gives it a buffer through forge().
  lv2_atom_forge_init(&forge_, map);
}

namespace {
// Writes the atom header with the byte count, then the bytes; either forge call returns 0 when the
// buffer is full.
bool writeChunk(LV2_Atom_Forge& forge, LV2_URID type, std::span<const uint8_t> bytes) {
  return lv2_atom_forge_atom(&forge, static_cast<uint32_t>(bytes.size()), type) != 0 &&
         lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;
}
}  // namespace

bool Lv2Messages::writeTone(int32_t program, std::span<const uint8_t> record, bool recording, bool canSave) {
  // The properties go in this order, and && stops at the first that does not fit, skipping the
  // rest; writeObject still closes the object.
  return writeObject(urids_.tone, [&] {
    return lv2_atom_forge_key(&forge_, urids_.program) != 0 && lv2_atom_forge_int(&forge_, program) != 0 &&
           lv2_atom_forge_key(&forge_, urids_.record) != 0 && writeChunk(forge_, urids_.atomChunk, record) &&
           lv2_atom_forge_key(&forge_, urids_.recording) != 0 &&
           lv2_atom_forge_bool(&forge_, recording) != 0 && lv2_atom_forge_key(&forge_, urids_.canSave) != 0 &&
           lv2_atom_forge_bool(&forge_, canSave) != 0;
  });
}

bool Lv2Messages::writeBank(std::span<const uint8_t> bank) {
  return writeObject(urids_.bank, [&] {
    return lv2_atom_forge_key(&forge_, urids_.bankChunk) != 0 && writeChunk(forge_, urids_.atomChunk, bank);
  });
}

bool Lv2Messages::writeInteger(LV2_URID type, LV2_URID key, int32_t value) {
  return writeObject(
      type, [&] { return lv2_atom_forge_key(&forge_, key) != 0 && lv2_atom_forge_int(&forge_, value) != 0; });
}

bool Lv2Messages::writeLearn(int32_t index) {
  return writeInteger(urids_.learn, urids_.index, index);
}

bool Lv2Messages::writeSaveLog(std::string_view path) {
  return writeObject(urids_.saveLog, [&] {
    return lv2_atom_forge_key(&forge_, urids_.path) != 0 &&
           lv2_atom_forge_path(&forge_, path.data(), static_cast<uint32_t>(path.size())) != 0;
  });
}

bool Lv2Messages::writeLogSaved(int32_t result) {
  return writeInteger(urids_.logSaved, urids_.result, result);
}

bool Lv2Messages::writeBare(LV2_URID type) {
  return writeObject(type, [] { return true; });
}

LV2_URID Lv2Messages::typeOf(const LV2_Atom* atom) const {
  // The size check makes sure the body is large enough to hold otype before it is read.
  if (atom == nullptr || atom->type != urids_.atomObject || atom->size < sizeof(LV2_Atom_Object_Body))
    return 0;
  return reinterpret_cast<const LV2_Atom_Object*>(atom)->body.otype;
}

const LV2_Atom* Lv2Messages::property(const LV2_Atom_Object* object, LV2_URID key, LV2_URID type) const {
  const LV2_Atom* value = nullptr;
  // The list ends with 0; value stays null when the object has no such key.
  lv2_atom_object_get(object, key, &value, 0);
  return value != nullptr && value->type == type ? value : nullptr;
}

std::span<const uint8_t> Lv2Messages::chunk(const LV2_Atom_Object* object, LV2_URID key) const {
  const LV2_Atom* value = property(object, key, urids_.atomChunk);
  if (value == nullptr) return {};
  return {static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(value)), value->size};
}

bool Lv2Messages::integer(const LV2_Atom_Object* object, LV2_URID key, int32_t& out) const {
  const LV2_Atom* value = property(object, key, urids_.atomInt);
  // Checking the size keeps the read of body within the atom.
  if (value == nullptr || value->size != sizeof(int32_t)) return false;
  out = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
  return true;
}

bool Lv2Messages::path(const LV2_Atom_Object* object, LV2_URID key, std::string_view& out) const {
  const LV2_Atom* value = property(object, key, urids_.atomPath);
  // A size of 0 leaves no room even for the closing zero.
  if (value == nullptr || value->size == 0) return false;
  const auto* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  // The forge closes the text with a zero, counted in the size.
  const std::string_view whole(text, value->size - 1);
  // A body "ab\0" of size 3 gives "ab"; "a\0b\0" of size 4 is refused for the zero inside it.
  if (text[value->size - 1] != '\0' || whole.find('\0') != std::string_view::npos) return false;
  out = whole;
  return true;
}

bool Lv2Messages::boolean(const LV2_Atom_Object* object, LV2_URID key, bool& out) const {
  const LV2_Atom* value = property(object, key, urids_.atomBool);
  // An LV2 boolean atom holds its value as a 32-bit integer, so any other size is refused.
  if (value == nullptr || value->size != sizeof(int32_t)) return false;
  out = reinterpret_cast<const LV2_Atom_Bool*>(value)->body != 0;
  return true;
}
