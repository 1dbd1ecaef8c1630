#pragma once
#include <cstdint>

// Shared ownership for kit objects that several owners hold (images): remember adds an owner, forget
// drops one and deletes the object with the last.
class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  virtual ~CReferenceCounter() = default;
  CReferenceCounter(const CReferenceCounter&) = delete;
  CReferenceCounter& operator=(const CReferenceCounter&) = delete;

  void remember() { ++references_; }
  void forget() {
    if (--references_ == 0) delete this;
  }
  int32_t getNbReference() const { return references_; }

 private:
  int32_t references_ = 1;
};
