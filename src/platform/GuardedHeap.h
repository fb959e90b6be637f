#pragma once

// The heap of the disc reader's process alone (GuardedHeap.cpp, which no other program links):
// each block has pages of its own and an untouchable page against its end, so that libcdio
// reading or writing past a block faults at once; from GuardBlockStarts(true) on, against its
// start instead, for reads and writes before a block (the reader keeps the end guarded: a page can
// guard one edge of a block only). Blocks taken before a change keep their guard.
void GuardBlockStarts(bool starts);
