// The tone table engine: per-render lookup tables of 256 entries that map every colour byte of
// a 24-bit picture. Four slots (0 the master, 1..3 the pixel bytes 0..2 in memory order: blue,
// green, red) each get a work table; the merge copies them into the final tables (one per byte
// position, then the master) and composes each byte position's table with the master, so that
// a byte passes its own channel's curve first and the master curve second.
//
// Every table lives only inside one render: allocated at its start, freed before it returns.
#pragma once

#include "shell/shell.h"

constexpr i16 kToneSlots = 4;        // master, then byte positions 0, 1, 2
constexpr i16 kToneSlotArrays = 5;   // per-slot arrays of the parameter blocks carry a fifth entry
constexpr u16 kToneTableSize = 256;
constexpr i16 kMasterSlot = 0;
constexpr i16 kFinalMaster = 3;      // the master follows the three byte-position tables
// The format code for which the one-table flag is set; no picture that reaches the effects has it.
constexpr i16 kOneTableFormat = 5;

#pragma pack(push, 1)
// A levels curve: input black and white points, output black and white points.
// Invariant for every curve handed to MapLevels: inBlack <= inWhite, outBlack <= outWhite.
struct LevelsCurve {
  u8 inBlack;
  u8 inWhite;
  u8 outBlack;
  u8 outWhite;
};
#pragma pack(pop)
static_assert(sizeof(LevelsCurve) == 4);

// Which sets a work block holds: the levels set always, the gamma set unless the effect builds
// step tables only.
enum class WorkTableSets : u8 {
  LevelsOnly,
  LevelsAndGamma,
};

// The engine's per-render state.
struct ToneTables {
  HGLOBAL workBlock;
  u8 FAR* work;       // levels set (one table per slot, slot 0 first), then the gamma set
  WorkTableSets sets;
  HGLOBAL finalBlock;
  u8 FAR* finalTables;  // byte positions 0, 1, 2, then the master
  i16 currentSlot;
  LevelsCurve levels[kToneSlotArrays];
  double exponent[kToneSlotArrays];
};
extern ToneTables toneTables;

// The table of one slot in the work block's levels set; null while no work block is held.
u8 FAR* SlotLevelsTable(i16 slot);
// The table of one slot in the gamma set; null while no work block with a gamma set is held.
u8 FAR* SlotGammaTable(i16 slot);
// Final table k (0..2 byte positions, kFinalMaster the master); null while none are held.
u8 FAR* FinalTable(i16 k);

// Frees an earlier work block, then allocates and fills a new one (every table the identity).
// 1 done, 0 no memory.
i16 AllocWorkTables(i16 formatCode, i16 oneTable, WorkTableSets sets);
void FreeWorkTables();
// Frees earlier final tables, then allocates them (every table the identity). 1 done, 0 no
// memory; on failure nothing stays allocated.
i16 AllocFinalTables(i16 formatCode, i16 oneTable);
void FreeFinalTables();

// Copies the levels set into the final tables and composes them with the master.
void MergeSlotTables(i16 formatCode, i16 oneTable);
void ComposeWithMaster(i16 formatCode);

// Maps every row of the job's picture from its source row straight into its destination row.
// Writes nothing while no final tables are held. Returns 0.
StatusCode ApplyTablesToPicture(RenderJob FAR* job);

void ApplyTablesToRow(u8 FAR* row, const u8 FAR* finalTables, i16 bytesPerPixel, i16 pixelCount);

// Fills a table with entry i = i.
void FillIdentityTable(u8 FAR* table);

// ---- Levels curves shaped by gamma (Brightness & Contrast, Color Balance) ---------------------

// The current slot's gamma table := FillPowerTable of the current slot's exponent.
void BuildSlotGammaTable(i16 formatCode, i16 oneTable);
// Entry i := trunc(pow(i / 255, exponent) x 255); an exponent of exactly 1.0 gives the identity.
void FillPowerTable(u8 FAR* table, double exponent);
// The current slot's levels table := MapLevels of its curve through its gamma table; then the
// merge, so the final tables always follow the levels set.
void BuildSlotLevelsTable(i16 formatCode, i16 oneTable);
// Entries below inBlack := outBlack, above inWhite := outWhite; between them the gamma table,
// stepped from its entry 0 at inBlack to its entry 255 at inWhite, scaled into
// outBlack..outWhite.
void MapLevels(u8 FAR* out, const u8 FAR* gamma, u8 inBlack, u8 inWhite, u8 outBlack, u8 outWhite);

// A gamma slider position (1..254, 128 neutral) and the exponent it stands for.
double GammaPosToExponent(i16 position);
i16 ExponentToGammaPos(double exponent);
