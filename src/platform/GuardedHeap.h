#pragma once

// The heap of the disc reader's process alone (GuardedHeap.cpp, which no other program links):
// each block has pages of its own and an untouchable page against its end, or from
// GuardBlockStarts(true) on, against its start, so that libcdio reading or writing past either
// edge of a block faults at once. Blocks taken before a change keep their guard.
void GuardBlockStarts(bool starts);
