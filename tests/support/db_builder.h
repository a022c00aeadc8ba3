// Lays out databases byte by byte for tests, independently of the engine:
// a control record, records at a chosen block and position (across any
// number of block boundaries), and cross-reference pointers with any value,
// flag or sign. The result is two byte vectors, to poke at for damaged inputs
// and then to put into FakePlatform::files or write to disk.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fields.h"

namespace trasbas {
class FakePlatform;
}

namespace trasbas::support {

struct CraftedRecord {
  CraftedRecord(int32_t mfnOfRecord, Fields fieldsOfRecord = {})
      : mfn(mfnOfRecord), fields(std::move(fieldsOfRecord)) {}

  int32_t mfn = 0;
  Fields fields;
  int16_t status = 0;
  int32_t mfbwb = 0;
  int16_t mfbwp = 0;
  std::optional<int16_t> mfrl;  // default: 18 + 6 * NVF + data, raised to even
  std::optional<int16_t> nvf;   // default: the number of fields

  // Bytes the record occupies: 18 + 6 * fields + data (not rounded).
  int length() const;
};

// A record place: master block (from 1) and 1-based position in it.
struct Place {
  int32_t block = 1;
  int position = 65;
};

class DbBuilder {
 public:
  // Control record values; nxtmfn, nxtmfb and nxtmfp follow the records
  // appended unless set.
  int32_t ctlmfn = 0;
  std::optional<int32_t> nxtmfn;
  std::optional<int32_t> nxtmfb;
  std::optional<int16_t> nxtmfp;
  int16_t mftype = 0;
  // Cross-reference blocks to lay out at least (block numbers -k / +k).
  int xrfBlocks = 1;

  // Lays the record's bytes out from the place on (layRecord). Sets no
  // pointer.
  void placeRecord(Place at, const CraftedRecord& record);
  // Places the record at the next free place (which then moves past the
  // record's even length, freePlaceAfter) and points its MFN at it with the
  // given flag.
  Place appendRecord(const CraftedRecord& record, int32_t flag = 0);
  // Sets the pointer of an MFN to any value.
  void setPointer(int32_t mfn, int32_t value);
  // block * 2048 + (position - 1) + flag, negated for a logically deleted record.
  static int32_t pointerFor(Place at, int32_t flag = 0, bool deleted = false);

  Place nextPlace() const { return next_; }
  std::vector<uint8_t> mstBytes() const;
  std::vector<uint8_t> xrfBytes() const;

  // Puts BASE.MST and BASE.XRF into the fake's files.
  void install(FakePlatform& fake, const std::string& base) const;
  // Writes the two files to disk under the given names.
  void writeFiles(const std::string& mstPath, const std::string& xrfPath) const;

 private:
  std::vector<uint8_t> mst_ = std::vector<uint8_t>(512, 0);
  std::map<int32_t, int32_t> pointers_;
  Place next_;
  int32_t highestMfn_ = 0;
};

// Lays a record's bytes out in a master file from the place on: leader,
// directory and data, the fields in the given order. The file grows by whole
// blocks as needed.
void layRecord(std::vector<uint8_t>& mst, Place at, const CraftedRecord& record);

// The place a record of `length` bytes leaves free after it when it begins at
// `at`: never at position 500 or later of a block.
Place freePlaceAfter(Place at, int length);

// Little-endian reads of file bytes, 0-based offsets, for assertions.
int16_t int16At(const std::vector<uint8_t>& bytes, size_t offset);
int32_t int32At(const std::vector<uint8_t>& bytes, size_t offset);
// Byte at a (block, position) place of a master file.
uint8_t byteAt(const std::vector<uint8_t>& mst, int32_t block, int position);
// Pointer e (1..127) of cross-reference block k (from 1), and its block number.
int32_t xrfPointerAt(const std::vector<uint8_t>& xrf, int32_t block, int e);
int32_t xrfBlockNumber(const std::vector<uint8_t>& xrf, int32_t block);
// The cross-reference block (from 1) that holds an MFN's pointer; the
// pointer itself, and setting it in a file that has its block.
int32_t xrfBlockOf(int32_t mfn);
int32_t xrfPointerOf(const std::vector<uint8_t>& xrf, int32_t mfn);
void setXrfPointer(std::vector<uint8_t>& xrf, int32_t mfn, int32_t value);
// A little-endian int16 or int32 as bytes, for pokes.
void pokeInt16(std::vector<uint8_t>& bytes, size_t offset, int16_t value);
void pokeInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
// The 0-based file offset of a (block, position) place, and the place of an
// offset.
size_t offsetOf(Place at);
Place placeAt(size_t offset);

}  // namespace trasbas::support
