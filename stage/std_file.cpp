/*
 * Reads and writes the stage's .std binary. ReadStdFile decodes the header, the music paths, the
 * object table with each object's sprite list, the placements and the script into a StdData, and
 * names the failing part in reason. WriteStdFile lays out a StdFileDesc in the order the decoder
 * reads it, patching the placement and script offsets into the header afterwards and reporting the
 * offsets in a layout. Float arguments travel in the instructions' 32-bit args as raw bits, packed
 * by StdArgF and read back by StdInstr::F.
 */
#include "stage/std_file.h"

#include <cstring>

#include "core/byte_reader.h"
#include "core/byte_writer.h"

float StdInstr::F(int k) const {
  float f;
  std::memcpy(&f, &args[k], sizeof f);
  return f;
}

uint32_t StdArgF(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

namespace {

// The reason is written only when a pointer is given; the result is always -1.
int Fail(const char** reason, const char* why) {
  if (reason) *reason = why;
  return -1;
}

// Separate statements fix the read order as x, y, z; as function arguments the order of the three
// reads would be unspecified.
platform::Vector3 ReadVec3(ByteReader& r) {
  float x = r.F32();
  float y = r.F32();
  float z = r.F32();
  return platform::Vector3(x, y, z);
}

}  // namespace

namespace {

int Decode(const uint8_t* data, size_t size, StdData* out, const char** reason) {
  // The header holds two 16-bit counts and then the 32-bit placement and script offsets; a buffer
  // too short to reach the object table fails at once.
  if (!data || size < STD_OBJECT_OFFSETS) return Fail(reason, "header");
  ByteReader r(data, size);
  const int16_t objectCount = r.I16();
  const int16_t spriteCount = r.I16();
  const uint32_t placementOffset = r.U32();
  const uint32_t scriptOffset = r.U32();
  if (objectCount < 0) return Fail(reason, "object count");
  if (spriteCount < 0) return Fail(reason, "sprite count");
  out->nSpriteRecords = spriteCount;

  for (int i = 0; i < STD_MUSIC_COUNT; ++i) {
    const uint8_t* field = data + STD_MUSIC_OFFSET + i * STD_MUSIC_PATH_SIZE;
    // Each music field must hold a NUL within its fixed size, so the copied path is always
    // terminated.
    if (!std::memchr(field, 0, STD_MUSIC_PATH_SIZE)) return Fail(reason, "music path");
    std::memcpy(out->music[i], field, STD_MUSIC_PATH_SIZE);
  }

  // Objects and their sprite records.
  if (!r.Seek(STD_OBJECT_OFFSETS)) return Fail(reason, "object table");
  out->objects.reserve(objectCount);
  // Listings are capped at twice the records the file could hold, plus 16, which stops objects
  // that share a list from growing the vector without limit.
  const size_t maxListings = 2 * (size / STD_SPRITE_MIN_SIZE) + 16;
  for (int i = 0; i < objectCount; ++i) {
    const uint32_t at = r.U32();
    if (r.Failed()) return Fail(reason, "object table");
    // Each object is read with a reader of its own at its offset, so the table reader keeps its
    // place.
    ByteReader o(data, size);
    if (!o.Seek(at)) return Fail(reason, "object offset");
    StdObject obj{};
    o.I16();
    obj.layer = o.I8();
    o.U8();
    obj.pos = ReadVec3(o);
    obj.size = ReadVec3(o);
    if (o.Failed()) return Fail(reason, "object");
    obj.flags = 0;
    obj.firstSprite = static_cast<int32_t>(out->sprites.size());
    size_t pos = o.Position();
    // Records are walked by their declared size until a negative type ends the list; running off
    // the buffer first fails the whole file.
    for (;;) {
      ByteReader s(data, size);
      s.Seek(pos);
      const int16_t type = s.I16();
      if (s.Failed()) return Fail(reason, "sprite list not closed");
      if (type < 0) break;
      const int16_t recordSize = s.I16();
      // A record must be at least the minimum size and fit in the bytes left, so each step moves
      // forward and stays inside the buffer.
      if (recordSize < static_cast<int16_t>(STD_SPRITE_MIN_SIZE)) return Fail(reason, "sprite record size");
      if (static_cast<size_t>(recordSize) > size - pos) return Fail(reason, "sprite record");
      StdSprite sp{};
      sp.type = type;
      sp.script = s.I16();
      s.I16();  // the instance index: given here, never read from the file
      sp.pos = ReadVec3(s);
      sp.width = s.F32();
      sp.height = s.F32();
      if (s.Failed()) return Fail(reason, "sprite record");
      sp.instance = static_cast<int32_t>(out->sprites.size());
      // The instance index is the count of listings so far across all objects, so the header's
      // sprite count bounds the listings in the whole file.
      if (sp.instance >= spriteCount) return Fail(reason, "more sprite records than the header counts");
      // Objects may list the same records; each listing is a record and an
      // instance of its own, so the listings are bounded by the file: twice
      // the records it could hold.
      if (out->sprites.size() >= maxListings) return Fail(reason, "sprite lists shared too often");
      out->sprites.push_back(sp);
      pos += static_cast<size_t>(recordSize);
    }
    obj.spriteCount = static_cast<int32_t>(out->sprites.size()) - obj.firstSprite;
    out->objects.push_back(obj);
  }

  // Placements.
  {
    ByteReader p(data, size);
    if (!p.Seek(placementOffset)) return Fail(reason, "placement offset");
    for (;;) {
      StdPlacement pl{};
      pl.object = p.I16();
      if (p.Failed()) return Fail(reason, "placement list not closed");
      // A negative object index ends the list; any other index must name an object that was read.
      if (pl.object < 0) break;
      p.I16();
      pl.pos = ReadVec3(p);
      if (p.Failed()) return Fail(reason, "placement");
      if (pl.object >= objectCount) return Fail(reason, "placement object index");
      out->placements.push_back(pl);
    }
  }

  // Script.
  {
    ByteReader s(data, size);
    if (!s.Seek(scriptOffset)) return Fail(reason, "script offset");
    for (;;) {
      StdInstr in{};
      in.time = s.I32();
      if (s.Failed()) return Fail(reason, "script not closed");
      // The end marker is kept as the script's last entry.
      if (in.time == STD_SCRIPT_END) {
        out->script.push_back(in);
        break;
      }
      in.op = s.I16();
      s.I16();
      for (int k = 0; k < 3; ++k) in.args[k] = s.U32();
      if (s.Failed()) return Fail(reason, "script instruction");
      out->script.push_back(in);
    }
    const int n = out->InstrCount();
    for (int i = 0; i < n; ++i) {
      const StdInstr& in = out->script[i];
      // Jump targets may be 0 through n inclusive, where n is InstrCount.
      if (in.op == STD_OP_JUMP && (in.I(0) < 0 || in.I(0) > n)) return Fail(reason, "jump target");
    }
  }
  return 0;
}

}  // namespace

// The output is cleared before and after a failed decode, so the caller never sees a partly filled
// StdData.
int ReadStdFile(const uint8_t* data, size_t size, StdData* out, const char** reason) {
  *out = StdData();
  if (Decode(data, size, out, reason) == 0) return 0;
  *out = StdData();
  return -1;
}

// ---------------------------------------------------------------------------
// Writer

StdInstrDesc StdInstrI(int32_t time, int16_t op, int32_t a, int32_t b, int32_t c) {
  return StdInstrDesc{time, op, {StdArgI(a), StdArgI(b), StdArgI(c)}};
}

StdInstrDesc StdInstrF(int32_t time, int16_t op, float a, float b, float c) {
  return StdInstrDesc{time, op, {StdArgF(a), StdArgF(b), StdArgF(c)}};
}

// The colour goes in as raw bits; start and end go in as float bits.
StdInstrDesc StdInstrFog(int32_t time, uint32_t color, float start, float end) {
  return StdInstrDesc{time, STD_OP_FOG, {color, StdArgF(start), StdArgF(end)}};
}

namespace {

void WriteVec3(ByteWriter& w, const platform::Vector3& v) {
  w.F32(v.x);
  w.F32(v.y);
  w.F32(v.z);
}

}  // namespace

std::vector<uint8_t> WriteStdFile(const StdFileDesc& desc, StdFileLayout* layout) {
  ByteWriter w;
  int total = 0;
  for (const StdObjectDesc& o : desc.objects) total += static_cast<int>(o.sprites.size());
  w.I16(static_cast<int16_t>(desc.objects.size()));
  // A negative spriteRecordCount writes the real number of listings; any other value is written as
  // given.
  w.I16(static_cast<int16_t>(desc.spriteRecordCount >= 0 ? desc.spriteRecordCount : total));
  w.U32(0);  // placements, patched
  w.U32(0);  // script, patched
  w.Zeros(STD_MUSIC_OFFSET - w.Size());
  for (int i = 0; i < STD_MUSIC_COUNT; ++i) w.FixedString(desc.music[i].c_str(), STD_MUSIC_PATH_SIZE);
  const size_t table = w.Size();
  // The offset table is written as zeros first; each entry is patched once its object's position
  // is known.
  w.Zeros(4 * desc.objects.size());
  StdFileLayout lay;
  for (size_t i = 0; i < desc.objects.size(); ++i) {
    const StdObjectDesc& o = desc.objects[i];
    lay.objects.push_back(static_cast<uint32_t>(w.Size()));
    w.PatchU32(table + 4 * i, static_cast<uint32_t>(w.Size()));
    w.I16(0);
    w.I8(o.layer);
    w.U8(0);
    WriteVec3(w, o.pos);
    WriteVec3(w, o.size);
    for (const StdSpriteDesc& s : o.sprites) {
      const size_t start = w.Size();
      w.I16(s.type);
      w.I16(s.recordSize);
      w.I16(s.script);
      w.I16(0);
      WriteVec3(w, s.pos);
      w.F32(s.width);
      w.F32(s.height);
      // Records declared larger than the minimum are padded with zeros up to their declared size.
      if (s.recordSize > static_cast<int16_t>(STD_SPRITE_MIN_SIZE)) w.Zeros(static_cast<size_t>(s.recordSize) - (w.Size() - start));
    }
    // A -1 type ends the sprite list, followed by a 16-bit filler.
    w.I16(-1);  // end of the sprite list
    w.I16(0);
  }
  lay.placements = static_cast<uint32_t>(w.Size());
  w.PatchU32(4, lay.placements);
  for (const StdPlacement& p : desc.placements) {
    w.I16(p.object);
    w.I16(0);
    WriteVec3(w, p.pos);
  }
  // The terminator is padded to a full 16-byte placement record.
  w.I16(-1);
  w.I16(0);
  w.Zeros(12);
  lay.script = static_cast<uint32_t>(w.Size());
  w.PatchU32(8, lay.script);
  for (const StdInstrDesc& in : desc.script) {
    w.I32(in.time);
    w.I16(in.op);
    w.I16(0);
    for (int k = 0; k < 3; ++k) w.U32(in.args[k]);
  }
  // The end marker is padded with zeros to a full instruction.
  w.I32(STD_SCRIPT_END);
  w.Zeros(STD_INSTR_SIZE - 4);
  if (layout) *layout = lay;
  return w.Buffer();
}
