// The enemy script assembler: a text form of an .ecl file's subs and
// timelines, with opcode names from the one opcode table, labels, named
// subs and variables, assembled into the file through the format's writer;
// and the disassembler that prints a file in the same form.
//
//   # a comment (to the end of the line)
//   sub NAME              starts the next sub; its number is its place in
//                         the text (0, 1, ...); NAME is a name or that number
//   NAME:                 a label: the next instruction of this sub
//   TIME [{MASK}] OPCODE ARG, ARG, ...
//                         an instruction at script time TIME (+N: N after
//                         the previous instruction). MASK: the difficulties
//                         it runs at as letters E N H L X P, or a number;
//                         all when left out
//   timeline N            starts timeline N (0 to 15); the file's timeline
//                         count is the highest N + 1, and a timeline ends
//                         by itself after its last record
//   TIME OPCODE ARG, ...  a timeline record (Spawn, SpawnDefault, ...,
//                         WaitBoss; the sub first for the spawns)
//
// Arguments: integers (decimal or 0x hex), floats, products and quotients
// of numbers and pi (-pi/2, 3*pi/4); $NAME or $NUMBER a variable (its mask
// bit is set; in a parameter without a mask bit, such as the target of
// Interpolate, the code alone); %NAME the number of a sub; @LABEL the
// (time, offset) pair of a jump; "TEXT" a spell-card title (UTF-8, stored
// in Shift-JIS and scrambled).
//
// Variables: i0-i3 f0-f7 i4-i7 (the sub's own), difficulty rank, x y z (the
// enemy), px py pz (the player), aim (angle to the player), clock, dist,
// life, shot, ai0-ai3 af0-af3 (the sub's arguments), gi0-gi3 gf0-gf3 (the
// globals), angle angvel speed accel radius ox oy oz orbit orbitvel (the
// movement), rand randarg (random), spanx spany spanz (the eased move),
// randangle, damage, bossindex, dx dy dz (the last move), thr0-thr3 (the
// life thresholds), item, score, f8 f9.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Assembles the text into a file image. false with a message naming the
// line in *error.
bool AssembleEcl(const std::string& text, std::vector<uint8_t>* image, std::string* error);

// The text form of a file image; damaged parts are noted as comments.
std::string DisassembleEcl(const uint8_t* data, size_t size);

// The assembler's name of a variable code (without the $), or null.
const char* EclVariableName(int32_t code);
// The code of a variable name, or -1.
int32_t EclVariableByName(const std::string& name);
