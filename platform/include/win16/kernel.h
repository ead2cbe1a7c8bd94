// KERNEL: global and local memory, string copies, modules and resources, the calendar clock.
#pragma once

#include "win16/types.h"

// GlobalAlloc flags.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// LocalAlloc flags.
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

W16_BEGIN_DECLS

// Global memory. Every block starts on a 64 KB boundary, so the 16-bit offset of a far pointer
// into a block is its address modulo 65536.
W16API HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
W16API HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
W16API void FAR* GlobalLock(HGLOBAL mem);
W16API BOOL GlobalUnlock(HGLOBAL mem);
W16API HGLOBAL GlobalFree(HGLOBAL mem);  // 0 on success, the handle on failure
W16API DWORD GlobalSize(HGLOBAL mem);
// The handle of the block that holds the given pointer (any address inside the block's first
// 64 KB segment, as the block's selector names it on 16-bit Windows); 0 when none.
W16API HGLOBAL GlobalHandle(const void FAR* pointerInBlock);
W16API UINT GlobalFlags(HGLOBAL mem);

// Local memory of a module's heap; LMEM_FIXED blocks are locked already.
W16API HLOCAL LocalAlloc(UINT flags, UINT bytes);
W16API HLOCAL LocalFree(HLOCAL mem);
W16API void NEAR* LocalLock(HLOCAL mem);
W16API BOOL LocalUnlock(HLOCAL mem);
W16API UINT LocalSize(HLOCAL mem);

// Huge-pointer copy: may cross 64 KB boundaries.
W16API void hmemcpy(void FAR* dest, const void FAR* src, long count);

W16API LPSTR lstrcpy(LPSTR dest, LPCSTR src);
W16API LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int count);
W16API LPSTR lstrcat(LPSTR dest, LPCSTR src);
W16API int lstrlen(LPCSTR s);
W16API int lstrcmp(LPCSTR a, LPCSTR b);
W16API int lstrcmpi(LPCSTR a, LPCSTR b);
W16API LPSTR AnsiLower(LPSTR s);
W16API LPSTR AnsiUpper(LPSTR s);
// wsprintf: the subset of 16-bit Windows' conversions (%d %u %x %X %s %c %ld %lu %lx, width,
// zero padding); the result's length is returned.
W16API int wsprintf(LPSTR out, LPCSTR format, ...);

W16API void UnlockSegment(UINT segment);

// Modules. A module is a shared object `<name>.so` with its compiled resources `<name>.res`
// beside it. Loading runs its start-up routine LibMain(hInstance, dataSegment, heapSize,
// commandLine); freeing runs WEP(0). Returns a handle >= 32, or an error code below 32.
W16API HINSTANCE LoadLibrary(LPCSTR name);
W16API void FreeLibrary(HINSTANCE module);
// By name, or by ordinal with MAKEINTRESOURCE(ordinal) (ordinals come from the module's
// export list in its resources).
typedef void (FAR* FARPROC)();
W16API FARPROC GetProcAddress(HINSTANCE module, LPCSTR name);
W16API int GetModuleFileName(HINSTANCE module, LPSTR out, int size);
W16API HMODULE GetModuleHandle(LPCSTR name);

// Resources of a module (the instance handle names the module).
W16API int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int bufferSize);

// The calendar clock in seconds since 1970 (C `time`), which tests can set.
W16API DWORD GetCalendarSeconds();
// Milliseconds since start on the virtual clock that timers run on.
W16API DWORD GetTickCount();
W16API DWORD GetCurrentTime();

W16_END_DECLS
