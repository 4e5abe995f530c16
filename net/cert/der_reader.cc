/*
 * Splits a span into DER elements and refuses encodings that are not minimal. DecodeNext does the
 * header work without moving the reader; PeekTagAndValue records the element's size in
 * pending_length_, and Advance consumes that many octets. The other reads are built on this pair,
 * with ReadOptionalTag deciding whether the tag fits. Contents come back as spans into the input,
 * so the input must outlive them.
 */
#include "net/cert/der_reader.h"

#include <limits>

#include "net/cert/byte_cursor.h"

namespace net {
namespace {

// The low 29 bits of a DerTag hold the number; the top three hold the class and the constructed
// bit.
constexpr uint64_t kMaxTagNumber = 0x1FFFFFFF;
constexpr uint8_t kHighTagNumberForm = 0x1F;

// Reads seven bits per octet, high group first, until an octet has its top bit clear: 0x81 0x00
// gives (1 << 7) | 0 = 128.
bool ReadTagNumberHighForm(ByteCursor* cursor, uint64_t* number) {
  uint64_t result = 0;
  uint8_t octet = 0;
  bool first = true;
  do {
    if (!cursor->ReadByte(&octet)) {
      return false;
    }
    if (first && octet == 0x80) {
      return false;  // A leading zero group is not minimal.
    }
    first = false;
    // The next shift would push out the top seven bits, so they must still be zero.
    if (result >> 57 != 0) {
      return false;  // Would not fit in 64 bits.
    }
    result = (result << 7) | (octet & 0x7F);
  } while (octet & 0x80);
  *number = result;
  return true;
}

bool ReadIdentifier(ByteCursor* cursor, DerTag* tag) {
  uint8_t octet = 0;
  if (!cursor->ReadByte(&octet)) {
    return false;
  }
  // Moves the top three bits of the octet to bits 29 to 31: 0x30 becomes 0x20000010 with its
  // number 16.
  const DerTag class_and_constructed = static_cast<DerTag>(octet & 0xE0) << 24;
  uint64_t number = octet & 0x1F;
  if (number == kHighTagNumberForm) {
    // Numbers below 31 fit in the first octet, so the long form for them is not minimal.
    if (!ReadTagNumberHighForm(cursor, &number) || number < 31 ||
        number > kMaxTagNumber) {
      return false;
    }
  }
  *tag = class_and_constructed | static_cast<DerTag>(number);
  return true;
}

// Short form is the length itself. Long form gives a count first: 0x82 0x01 0x00 means two octets,
// 256.
bool ReadLength(ByteCursor* cursor, size_t* length) {
  uint8_t octet = 0;
  if (!cursor->ReadByte(&octet)) {
    return false;
  }
  if (octet < 0x80) {
    *length = octet;
    return true;
  }
  const size_t count = octet & 0x7F;
  if (count == 0 || count > 4) {
    return false;  // Indefinite, or more than four length octets.
  }
  uint64_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    if (!cursor->ReadByte(&octet)) {
      return false;
    }
    if (i == 0 && octet == 0) {
      return false;  // Leading zero octet: not minimal.
    }
    result = (result << 8) | octet;
  }
  // For example, 0x81 0x7F is refused because 0x7F alone says the same.
  if (result < 0x80) {
    return false;  // Belonged in the short form.
  }
  if (result > std::numeric_limits<size_t>::max()) {
    return false;
  }
  *length = static_cast<size_t>(result);
  return true;
}

}  // namespace

bool DerReader::DecodeNext(DerTag* tag, DerSpan* contents,
                           size_t* total_length) const {
  ByteCursor cursor(remaining_);
  DerTag decoded_tag = 0;
  size_t length = 0;
  if (!ReadIdentifier(&cursor, &decoded_tag) || !ReadLength(&cursor, &length)) {
    return false;
  }
  const size_t header_length = remaining_.size() - cursor.remaining().size();
  DerSpan value;
  // The cursor bounds the contents by what is left, so the total cannot
  // overflow or run past the input.
  if (!cursor.ReadBytes(length, &value)) {
    return false;
  }
  *tag = decoded_tag;
  *contents = value;
  *total_length = header_length + length;
  return true;
}

// The size is stored just on success; the reader itself does not move.
bool DerReader::PeekTagAndValue(DerTag* tag, DerSpan* contents) {
  size_t total = 0;
  if (!DecodeNext(tag, contents, &total)) {
    return false;
  }
  pending_length_ = total;
  return true;
}

bool DerReader::Advance() {
  // Zero can mark "nothing peeked" because a decoded element takes at least two octets, tag and
  // length.
  if (pending_length_ == 0) {
    return false;
  }
  ByteCursor cursor(remaining_);
  cursor.Advance(pending_length_);
  remaining_ = cursor.remaining();
  pending_length_ = 0;
  return true;
}

bool DerReader::ReadRawTlv(DerSpan* element) {
  DerTag tag = 0;
  DerSpan contents;
  // Saved for the pointer to the header, before Advance() moves remaining_.
  const DerSpan start = remaining_;
  if (!PeekTagAndValue(&tag, &contents)) {
    return false;
  }
  *element = DerSpan(start.data(), pending_length_);
  return Advance();
}

bool DerReader::ReadTagAndValue(DerTag* tag, DerSpan* contents) {
  return PeekTagAndValue(tag, contents) && Advance();
}

bool DerReader::ReadOptionalTag(DerTag tag, DerSpan* contents, bool* present) {
  if (!HasMore()) {
    *present = false;
    return true;
  }
  DerTag actual = 0;
  DerSpan value;
  if (!PeekTagAndValue(&actual, &value)) {
    return false;
  }
  if (actual != tag) {
    // Forgets the peek, otherwise a later Advance() would consume an element the caller was told
    // is absent.
    pending_length_ = 0;
    *present = false;
    return true;
  }
  Advance();
  *contents = value;
  *present = true;
  return true;
}

bool DerReader::ReadTag(DerTag tag, DerSpan* contents) {
  bool present = false;
  DerSpan value;
  // Turns an absent element into a failure, with |contents| left untouched.
  if (!ReadOptionalTag(tag, &value, &present) || !present) {
    return false;
  }
  *contents = value;
  return true;
}

bool DerReader::SkipTag(DerTag tag) {
  DerSpan ignored;
  return ReadTag(tag, &ignored);
}

bool DerReader::ReadConstructed(DerTag tag, DerReader* reader) {
  if (!TagIsConstructed(tag)) {
    return false;
  }
  DerSpan contents;
  if (!ReadTag(tag, &contents)) {
    return false;
  }
  *reader = DerReader(contents);
  return true;
}

bool DerReader::ReadConstructedUniversal(uint32_t number, DerReader* reader) {
  // The universal class is zero, so the constructed bit plus the number is the whole tag.
  return ReadConstructed(kDerConstructed + number, reader);
}

bool DerReader::ReadSequence(DerReader* reader) {
  return ReadConstructed(kDerSequence, reader);
}

bool DerReader::ReadUint8(uint8_t* value) {
  DerSpan contents;
  return ReadTag(kDerInteger, &contents) && ParseDerUint8(contents, value);
}

bool DerReader::ReadUint64(uint64_t* value) {
  DerSpan contents;
  return ReadTag(kDerInteger, &contents) && ParseDerUint64(contents, value);
}

bool DerReader::ReadBitString(DerBitString* value) {
  DerSpan contents;
  return ReadTag(kDerBitString, &contents) &&
         ParseDerBitString(contents, value);
}

}  // namespace net
