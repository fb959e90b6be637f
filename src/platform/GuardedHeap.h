#pragma once

// The heap of the disc reader's process alone (GuardedHeap.cpp, which no other program links):
// each block has pages of its own and an untouchable page against its end, so that libcdio
// reading or writing past a block faults at once; from GuardBlockStarts(true) on, against its
// start instead, for reads and writes before a block (the reader keeps the end guarded: a page can
// guard one edge of a block only). Blocks taken before a change keep their guard.
void GuardBlockStarts(bool starts);

// One step of making pages ready for the large blocks the process is likely to take next, for a
// program to take while it waits: false when there is nothing left to make ready. From its first
// call on, each large block freed is made ready again (what was freed before, while the program
// opened its disc, is not); a freed block's own pages still go back to the system at once. A step
// takes some hundred microseconds where faults are dear, a block of megabytes some milliseconds.
bool PrepareGuardedHeap();
