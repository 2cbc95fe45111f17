/*
 * Reads, checks and writes the entries of the sprite and animation format. The Read functions
 * decode one header, sprite record, script reference, image header or name through a ByteReader
 * bounded by size, and report failure through the reader's Ok() result. ValidateAnmEntry runs
 * ValidateEntry, which checks the header, texture and sprite rectangles. It then walks each
 * distinct script start with ValidateScript under one shared visit budget, and finally sorts the
 * collected byte spans to test them for overlap. The writer side builds script bytes with
 * SprtScriptBuilder and lays out an entry with WriteAnmEntry, writing tables and offset fields as
 * zeros and patching them once each part's position is known; WriteAnmFile chains the entries by
 * patching the previous entry's next-entry field.
 */
#include "graphics/anm_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"
#include "graphics/sprite_script.h"

namespace {

// Bytes per pixel for format indexes 0 to 5; the embedded image size check multiplies by these.
constexpr int kFormatBytes[ANM_FORMAT_COUNT] = {4, 4, 2, 2, 3, 2};

// Sets *reason only when a pointer is given. ValidateEntry pairs it with the comma operator to
// return -1 instead of false.
bool Fail(const char** reason, const char* why) {
  if (reason) *reason = why;
  return false;
}

// An interval of entry bytes for the overlap test: instructions may not share
// bytes with anything but an identical instruction (a tail two scripts share),
// and never with the header, the tables or the sprite rectangles, which the
// loader reads again when the slot is released.
struct Span {
  uint32_t start;
  uint32_t size;
  bool instruction;
  // Ties on start sort by size, then a table span before an instruction, so identical instruction
  // spans end up adjacent and the overlap sweep can skip the repeats.
  bool operator<(const Span& o) const {
    if (start != o.start) return start < o.start;
    if (size != o.size) return size < o.size;
    return instruction < o.instruction;
  }
};

// Compares length against size minus offset rather than adding them, so nothing can wrap. Example:
// size 100, offset 96, length 8 gives 8 > 4, which is false.
bool InRange(size_t size, int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(offset);
}

// Walks one script from its first instruction to its op -1, recording each
// instruction, then checks every jump against the script's own boundaries.
// Jumps count from the script's start, so a tail that scripts with other
// starts share is walked again for each; *budget is what the entry's walks
// may still visit.
bool ValidateScript(const uint8_t* entry, size_t size, uint32_t start, std::vector<Span>* spans,
                    std::vector<uint32_t>* bounds, uint64_t* budget, const char** reason) {
  // bounds holds offsets relative to the script's start in walk order. pos only grows, so the list
  // is ascending and the binary_search below is valid.
  bounds->clear();
  uint64_t pos = start;
  for (;;) {
    if (*budget == 0) return Fail(reason, "scripts share too long a run");
    --*budget;
    if (!InRange(size, static_cast<int64_t>(pos), SprtInstruction::HEADER_SIZE))
      return Fail(reason, "script runs past the end");
    const uint8_t* p = entry + pos;
    int op = SprtInstruction::Opcode(p);
    uint32_t insSize = SprtInstruction::Size(p);
    // Each step must be at least one header long; a size of 0 would leave pos on the same
    // instruction.
    if (insSize < SprtInstruction::HEADER_SIZE) return Fail(reason, "instruction size below 8");
    if (!InRange(size, static_cast<int64_t>(pos), insSize)) return Fail(reason, "instruction past the end");
    // The instruction must hold its header plus four bytes per argument its opcode takes.
    uint32_t need = SprtInstruction::HEADER_SIZE + SprtInstruction::ARG_SIZE * SprtOpcodeArgCount(op);
    if (insSize < need) return Fail(reason, "instruction too short for its arguments");
    bounds->push_back(static_cast<uint32_t>(pos - start));
    spans->push_back(Span{static_cast<uint32_t>(pos), insSize, true});
    // The op -1 instruction is recorded in bounds and spans before the walk stops, so a jump may
    // target it and overlap checks cover it.
    if (op == static_cast<int>(SprtOpcode::End)) break;
    pos += insSize;
  }
  for (uint32_t at : *bounds) {
    const uint8_t* p = entry + start + at;
    int jumpArg = SprtOpcodeJumpArg(SprtInstruction::Opcode(p));
    if (jumpArg < 0) continue;
    // Targets count from the script's start. Example: a script at 100 with instructions at
    // relative 0, 8 and 20 accepts a target of 8 but refuses 12 or -4.
    int32_t target = SprtInstruction::ArgI(p, jumpArg);
    if (target < 0 || !std::binary_search(bounds->begin(), bounds->end(), static_cast<uint32_t>(target)))
      return Fail(reason, "jump outside the script");
  }
  return true;
}

}  // namespace

int AnmFormatBytesPerPixel(int formatIndex) {
  return formatIndex >= 0 && formatIndex < ANM_FORMAT_COUNT ? kFormatBytes[formatIndex] : 0;
}

// The memset leaves every field zero when entry is null or a read fails. The reads follow the
// ANM_FIELD offsets; Skip(2) steps over padding to the next-entry field at 56 and Skip(4) ends at
// 64.
bool ReadAnmEntryHeader(const uint8_t* entry, size_t size, AnmEntryHeader* h) {
  std::memset(h, 0, sizeof *h);
  if (!entry) return false;
  ByteReader r(entry, size);
  h->nSprites = r.I32();
  h->nScripts = r.I32();
  h->nSlot = r.I32();
  h->nTextureWidth = r.I32();
  h->nTextureHeight = r.I32();
  h->nFormat = r.I32();
  h->dwColorKey = r.U32();
  h->nNameOffset = r.I32();
  h->nSpriteBase = r.I32();
  h->nAlphaNameOffset = r.I32();
  h->nVersion = r.I32();
  h->nPriority = r.I32();
  h->nImageOffset = r.I32();
  h->bHasImage = r.U8();
  h->bOwnsBuffer = r.U8();
  r.Skip(2);
  h->nNextOffset = r.I32();
  r.Skip(4);
  return r.Ok();
}

bool ReadAnmSpriteDef(const uint8_t* entry, size_t size, const AnmEntryHeader& h, int i, AnmSpriteDef* def) {
  std::memset(def, 0, sizeof *def);
  if (i < 0 || i >= h.nSprites) return false;
  ByteReader r(entry, size);
  // The table slot sits at 64 + 4i and holds the record's offset from the entry start; a negative
  // offset is refused before seeking.
  r.Seek(ANM_FIELD_SPRITE_OFFSETS + 4u * static_cast<uint32_t>(i));
  int32_t offset = r.I32();
  if (!r.Ok() || offset < 0) return false;
  r.Seek(static_cast<size_t>(offset));
  def->id = r.I32();
  def->x = r.F32();
  def->y = r.F32();
  def->width = r.F32();
  def->height = r.F32();
  return r.Ok();
}

bool ReadAnmScriptRef(const uint8_t* entry, size_t size, const AnmEntryHeader& h, int i, AnmScriptRef* ref) {
  std::memset(ref, 0, sizeof *ref);
  if (i < 0 || i >= h.nScripts || h.nSprites < 0) return false;
  ByteReader r(entry, size);
  // The script table follows the sprite table. Example: with 3 sprites, reference 1 sits at 64 +
  // 12 + 8 = 84. It is computed in 64 bits and checked against size before the narrowing cast.
  uint64_t at = ANM_FIELD_SPRITE_OFFSETS + 4ull * static_cast<uint64_t>(h.nSprites) + 8ull * static_cast<uint64_t>(i);
  if (at > size) return false;
  r.Seek(static_cast<size_t>(at));
  ref->id = r.I32();
  ref->offset = r.I32();
  return r.Ok();
}

bool ReadAnmImageInfo(const uint8_t* entry, size_t size, const AnmEntryHeader& h, AnmImageInfo* image) {
  std::memset(image, 0, sizeof *image);
  if (h.nImageOffset < 0) return false;
  ByteReader r(entry, size);
  r.Seek(static_cast<size_t>(h.nImageOffset));
  // The format, width and height sit at bytes 6, 8 and 10 of the 16-byte image header.
  r.Skip(6);
  image->nFormat = r.I16();
  image->nWidth = r.I16();
  image->nHeight = r.I16();
  r.Skip(4);
  return r.Ok();
}

const char* ReadAnmName(const uint8_t* entry, size_t size, int32_t offset) {
  if (!entry || offset < 0) return nullptr;
  ByteReader r(entry, size);
  if (!r.Seek(static_cast<size_t>(offset))) return nullptr;
  // The pointer points into the entry's own bytes.
  return r.CString();
}

namespace {

int ValidateEntry(const uint8_t* entry, size_t size, const char** reason, uint64_t* visited) {
  AnmEntryHeader h;
  if (!ReadAnmEntryHeader(entry, size, &h)) return Fail(reason, "header past the end"), -1;
  if (h.nSprites < 0 || h.nScripts < 0) return Fail(reason, "negative count"), -1;
  // Summed in 64 bits so that large counts cannot wrap past the size check.
  uint64_t tablesEnd = ANM_HEADER_SIZE + 4ull * static_cast<uint64_t>(h.nSprites) +
                       8ull * static_cast<uint64_t>(h.nScripts);
  if (tablesEnd > size) return Fail(reason, "tables past the end"), -1;
  if (h.nFormat < 0 || h.nFormat >= ANM_FORMAT_COUNT) return Fail(reason, "format index"), -1;
  if (h.nTextureWidth <= 0 || h.nTextureHeight <= 0) return Fail(reason, "declared texture size"), -1;
  // A next offset of 0 ends the chain; any other value must land inside the buffer.
  if (h.nNextOffset < 0 || (h.nNextOffset > 0 && static_cast<uint64_t>(h.nNextOffset) >= size))
    return Fail(reason, "next entry outside the file"), -1;
  // An entry's offsets stay inside the entry: a chained entry ends where the
  // next begins, so no script of one can write into another.
  if (h.nNextOffset > 0) size = static_cast<size_t>(h.nNextOffset);
  // Checked again because size may have just shrunk to the next entry's start.
  if (tablesEnd > size) return Fail(reason, "tables past the end"), -1;

  if (h.bHasImage) {
    AnmImageInfo image;
    if (!ReadAnmImageInfo(entry, size, h, &image)) return Fail(reason, "image header past the end"), -1;
    // Index 0 is accepted for the declared format but not for an embedded image.
    if (image.nFormat < 1 || image.nFormat >= ANM_FORMAT_COUNT) return Fail(reason, "image format index"), -1;
    if (image.nWidth <= 0 || image.nHeight <= 0) return Fail(reason, "image size"), -1;
    // Example: 256 × 256 in a 4-byte format needs 262,144 bytes after the 16-byte image header.
    int64_t bytes = static_cast<int64_t>(image.nWidth) * image.nHeight * AnmFormatBytesPerPixel(image.nFormat);
    if (!InRange(size, static_cast<int64_t>(h.nImageOffset) + ANM_IMAGE_HEADER_SIZE, bytes))
      return Fail(reason, "image rows past the end"), -1;
  } else {
    // Without an embedded image a texture name is required; an alpha name offset of 0 means none.
    if (!ReadAnmName(entry, size, h.nNameOffset)) return Fail(reason, "texture name"), -1;
    if (h.nAlphaNameOffset != 0 && !ReadAnmName(entry, size, h.nAlphaNameOffset))
      return Fail(reason, "alpha image name"), -1;
  }

  std::vector<Span> spans;
  // The header and both tables form one protected span.
  spans.push_back(Span{0, static_cast<uint32_t>(tablesEnd), false});
  for (int i = 0; i < h.nSprites; ++i) {
    AnmSpriteDef def;
    if (!ReadAnmSpriteDef(entry, size, h, i, &def)) return Fail(reason, "sprite record past the end"), -1;
    if (def.id < 0) return Fail(reason, "negative sprite id"), -1;
    if (!std::isfinite(def.x) || !std::isfinite(def.y) || !std::isfinite(def.width) || !std::isfinite(def.height) ||
        def.width < 0.0f || def.height < 0.0f)
      return Fail(reason, "sprite rectangle"), -1;
    int32_t offset;
    // The table slot is read directly here; ReadAnmSpriteDef has already refused a negative value.
    std::memcpy(&offset, entry + ANM_FIELD_SPRITE_OFFSETS + 4 * i, 4);
    spans.push_back(Span{static_cast<uint32_t>(offset), ANM_SPRITE_DEF_SIZE, false});
  }

  std::vector<uint32_t> bounds;
  // Scripts that start at one offset are one script: walked once. Scripts
  // entering a shared run at other points walk it again, within a budget of
  // one instruction visit per byte of the entry (eight times its whole
  // instructions) and 65,536 more; past it the entry is refused, so no file
  // costs more than a small multiple of its size.
  std::vector<uint32_t> starts;
  starts.reserve(static_cast<size_t>(h.nScripts));
  // Budget example: a 4,000-byte entry allows 69,536 instruction visits across all its scripts.
  const uint64_t allowed = static_cast<uint64_t>(size) + 65536;
  uint64_t budget = allowed;
  for (int i = 0; i < h.nScripts; ++i) {
    AnmScriptRef ref;
    if (!ReadAnmScriptRef(entry, size, h, i, &ref)) return Fail(reason, "script reference past the end"), -1;
    if (ref.id < 0) return Fail(reason, "negative script id"), -1;
    if (ref.offset < 0 || static_cast<uint64_t>(ref.offset) >= size) return Fail(reason, "script offset"), -1;
    starts.push_back(static_cast<uint32_t>(ref.offset));
  }
  std::sort(starts.begin(), starts.end());
  // Duplicate starts are removed so that scripts sharing one offset are walked once.
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (uint32_t start : starts) {
    const bool valid = ValidateScript(entry, size, start, &spans, &bounds, &budget, reason);
    *visited = allowed - budget;
    if (!valid) return -1;
  }

  // The sweep tracks the furthest end of the protected spans and of the instruction spans. An
  // instruction starting before either end, or a protected span starting inside an instruction, is
  // refused, whichever of the two sorts first at a shared start.
  std::sort(spans.begin(), spans.end());
  uint64_t protectedEnd = 0, instructionEnd = 0;
  const Span* lastInstruction = nullptr;
  for (const Span& s : spans) {
    uint64_t end = static_cast<uint64_t>(s.start) + s.size;
    if (s.instruction) {
      // A span identical to the last accepted instruction is a tail shared by two scripts, so it
      // is skipped.
      if (lastInstruction && lastInstruction->start == s.start && lastInstruction->size == s.size) continue;
      if (s.start < protectedEnd) return Fail(reason, "script overlaps the tables"), -1;
      if (s.start < instructionEnd) return Fail(reason, "overlapping instructions"), -1;
      instructionEnd = std::max(instructionEnd, end);
      lastInstruction = &s;
    } else {
      if (s.start < instructionEnd) return Fail(reason, "script overlaps the tables"), -1;
      protectedEnd = std::max(protectedEnd, end);
    }
  }
  return 0;
}

}  // namespace

int ValidateAnmEntry(const uint8_t* entry, size_t size, const char** reason, uint64_t* visits) {
  uint64_t visited = 0;
  const int result = ValidateEntry(entry, size, reason, &visited);
  // The visit count is passed on even when validation fails.
  if (visits != nullptr) *visits = visited;
  return result;
}

// ---------------------------------------------------------------------------
// Writer

SprtArg SprtArg::F(float f) {
  SprtArg a;
  // Stores the float's bit pattern unchanged in the argument.
  std::memcpy(&a.bits, &f, sizeof a.bits);
  return a;
}

SprtScriptBuilder& SprtScriptBuilder::Op(int opcode, int time, std::initializer_list<SprtArg> args, uint16_t varMask) {
  // The size field is the 8-byte header plus four bytes per argument.
  return RawOp(opcode, time, static_cast<uint16_t>(SprtInstruction::HEADER_SIZE + 4 * args.size()), args, varMask);
}

SprtScriptBuilder& SprtScriptBuilder::RawOp(int opcode, int time, uint16_t size, std::initializer_list<SprtArg> args,
                                            uint16_t varMask) {
  // Instruction layout: opcode, size, time and variable mask as 16-bit fields, then each argument
  // as 32 bits.
  ByteWriter w;
  w.I16(static_cast<int16_t>(opcode));
  w.U16(size);
  w.I16(static_cast<int16_t>(time));
  w.U16(varMask);
  for (const SprtArg& a : args) w.U32(a.bits);
  m_Bytes.insert(m_Bytes.end(), w.Buffer().begin(), w.Buffer().end());
  return *this;
}

void WriteAnmEntry(ByteWriter& w, const AnmEntryDesc& e, AnmEntryLayout* layout) {
  const size_t start = w.Size();
  const uint32_t nSprites = static_cast<uint32_t>(e.sprites.size());
  const uint32_t nScripts = static_cast<uint32_t>(e.scripts.size());
  AnmEntryLayout lay;
  lay.nStart = static_cast<uint32_t>(start);

  w.I32(static_cast<int32_t>(nSprites));
  w.I32(static_cast<int32_t>(nScripts));
  // Slot, sprite base, owns-buffer and next entry are written as 0.
  w.I32(0);  // slot
  w.I32(e.nTextureWidth);
  w.I32(e.nTextureHeight);
  w.I32(e.nFormat);
  w.U32(e.dwColorKey);
  // Field positions are remembered so the offsets can be patched once the parts are placed.
  const size_t nameField = w.Size();
  w.I32(0);
  w.I32(0);  // sprite base
  const size_t alphaField = w.Size();
  w.I32(0);
  w.I32(e.nVersion);
  w.I32(e.nPriority);
  const size_t imageField = w.Size();
  w.I32(0);
  w.U8(e.bHasImage ? 1 : 0);
  w.U8(0);
  w.Zeros(2);
  w.I32(0);  // next entry
  w.Zeros(4);

  const size_t spriteTable = w.Size();
  w.Zeros(4 * nSprites);
  const size_t scriptTable = w.Size();
  w.Zeros(8 * nScripts);

  lay.nSpriteDefs = static_cast<uint32_t>(w.Size() - start);
  for (uint32_t i = 0; i < nSprites; ++i) {
    // Each table slot gets its record's offset from the entry start, not from the file start.
    w.PatchU32(spriteTable + 4 * i, static_cast<uint32_t>(w.Size() - start));
    const AnmSpriteDef& d = e.sprites[i];
    w.I32(d.id);
    w.F32(d.x);
    w.F32(d.y);
    w.F32(d.width);
    w.F32(d.height);
  }
  for (uint32_t i = 0; i < nScripts; ++i) {
    uint32_t at = static_cast<uint32_t>(w.Size() - start);
    lay.scriptOffsets.push_back(at);
    w.PatchU32(scriptTable + 8 * i, static_cast<uint32_t>(e.scripts[i].id));
    w.PatchU32(scriptTable + 8 * i + 4, at);
    w.Bytes(e.scripts[i].code.data(), e.scripts[i].code.size());
  }
  lay.nName = lay.nAlphaName = lay.nImage = 0;
  // A name is also written, possibly empty, whenever there is no image, because validation
  // requires a readable name in that case.
  if (!e.textureName.empty() || !e.bHasImage) {
    lay.nName = static_cast<uint32_t>(w.Size() - start);
    w.PatchU32(nameField, lay.nName);
    w.CString(e.textureName.c_str());
  }
  if (!e.alphaName.empty()) {
    lay.nAlphaName = static_cast<uint32_t>(w.Size() - start);
    w.PatchU32(alphaField, lay.nAlphaName);
    w.CString(e.alphaName.c_str());
  }
  if (e.bHasImage) {
    while ((w.Size() - start) % 4) w.U8(0);
    lay.nImage = static_cast<uint32_t>(w.Size() - start);
    w.PatchU32(imageField, lay.nImage);
    w.Zeros(6);
    w.I16(e.image.nFormat);
    w.I16(e.image.nWidth);
    w.I16(e.image.nHeight);
    w.Zeros(4);
    w.Bytes(e.image.pixels.data(), e.image.pixels.size());
  }
  while ((w.Size() - start) % 4) w.U8(0);
  lay.nSize = static_cast<uint32_t>(w.Size() - start);
  if (layout) *layout = lay;
}

std::vector<uint8_t> WriteAnmFile(const std::vector<AnmEntryDesc>& entries, std::vector<AnmEntryLayout>* layouts) {
  ByteWriter w;
  if (layouts) layouts->clear();
  size_t previous = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t start = w.Size();
    // Patches the previous entry's next-entry field with its distance to this entry. Example: an
    // entry at 0 that takes 200 bytes gets 200.
    if (i > 0) w.PatchU32(previous + ANM_FIELD_NEXT_OFFSET, static_cast<uint32_t>(start - previous));
    AnmEntryLayout lay;
    WriteAnmEntry(w, entries[i], &lay);
    if (layouts) layouts->push_back(lay);
    previous = start;
  }
  return w.Buffer();
}
