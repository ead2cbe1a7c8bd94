// Row bands: a render routine's rows spread over the module's worker threads. The rows of a
// render are cut into bands; band k of n covers rows [rows * k / n, rows * (k + 1) / n), in
// whatever row numbering the caller uses. The calling thread works bands too and returns only
// when every band is done, so a render stays one call from the host's point of view.
//
// A band writes only its own rows of the destination, reads the source through the row
// tables, allocates nothing and calls no platform routine: blocks a band needs are allocated
// before the bands start, so an allocation failure takes the render's ordinary failure path.
#pragma once

#include <memory>
#include <type_traits>

typedef void (*RowBandProc)(void* context, int firstRow, int rowCount, int band);

// How many bands a render of `rows` rows gets when each band should have at least `minRows`
// rows: 1 when FX_THREADS is 1 (read on every call), else at most one per thread (the
// machine's cores by default, FX_THREADS when it is set), never more than rows / minRows,
// never fewer than 1.
int PlanRowBands(int rows, int minRows = 8);

// Runs proc over `bands` bands of `rows` rows and returns when all are done. With one band (or
// none) it is one direct call, proc(context, 0, rows, 0): the single-threaded path exactly.
void RunRowBands(int rows, int bands, RowBandProc proc, void* context);

// Wakes the worker threads, when there are any, ahead of a render's first band run: they poll
// for a short while before they sleep again. Runs no band.
void WakeRowBandWorkers();

// Ends the worker threads (the module's exit routine); the next RunRowBands starts them again.
void EndRowBandWorkers();

// f(firstRow, rowCount, band) over the bands, for any callable.
template <class F>
void ForEachRowBand(int rows, int bands, F&& f) {
  using Callable = std::remove_reference_t<F>;
  RunRowBands(
      rows, bands,
      [](void* context, int first, int count, int band) {
        (*static_cast<Callable*>(context))(first, count, band);
      },
      const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}
