#pragma once
#include <array>
#include <cstdint>

// An ordered list of OPM channel numbers (front = oldest) in a fixed array: the driver's busy and
// free lists. Each of the eight channels is in at most one of the two lists, so eight places suffice.
class ChannelList {
 public:
  static constexpr int32_t kCapacity = 8;

  int32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int32_t operator[](int32_t i) const { return items_[i]; }
  const int32_t* begin() const { return items_.data(); }
  const int32_t* end() const { return items_.data() + size_; }

  bool contains(int32_t ch) const;
  // Appends at the back; a full list (which the driver's invariant rules out) ignores the call.
  void pushBack(int32_t ch);
  // Removes and answers the front entry; the list must not be empty.
  int32_t popFront();
  // Removes the entry at position i, keeping the order of the rest.
  void removeAt(int32_t i);
  // Removes every occurrence of ch.
  void removeAll(int32_t ch);
  void clear() { size_ = 0; }

 private:
  std::array<int32_t, kCapacity> items_{};
  int32_t size_ = 0;
};
